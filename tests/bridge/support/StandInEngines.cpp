/*
 * Replaces the entry point of each engine the bridge makes with one that records incoming
 * requests, and sends calls back to the bridge from that engine's loop. The factory, the entry
 * points, the message handlers and pending answers share one State, guarded by its mutex, while
 * test threads wait on its condition variable. A test creates the object before the bridge starts
 * its engines, waits for a start or a request, then uses call() and compares the recorded order in
 * loopEvents().
 */
#include "bridge/support/StandInEngines.h"

#include <tovane/BinaryMessenger.h>
#include <tovane/MethodCall.h>
#include <tovane/StandardMethodCodec.h>
#include <tovane/StringMessageChannel.h>

#include <boost/json/parse.hpp>
#include <future>
#include <stdexcept>

#include "src/TovaneBridge.h"

namespace zarn::test {

// Held by shared_ptr in every callback, so an engine that outlives the StandInEngines object still
// has valid state to write to. `engines` and `requests` are indexed by engine number and grow
// together; the engine pointers are not owned.
struct StandInEngines::State {
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  std::size_t made = 0;
  std::size_t started = 0;
  std::vector<tovane::Engine*> engines;  // null until the engine's entry point has run
  std::vector<std::vector<std::string>> requests;
  std::vector<std::string> loopEvents;

  // Takes the mutex itself, so a caller must not already hold it. It wakes no waiter.
  void event(std::string text) {
    std::lock_guard lock(mutex);
    loopEvents.push_back(std::move(text));
  }
};

namespace {

// Gives {"action":"share"} as "share"; text that is not JSON, or has no string "action", comes
// back whole. The error code keeps a parse failure from throwing inside the message handler.
std::string actionOf(const std::string& text) {
  boost::system::error_code ec;
  const auto value = boost::json::parse(text, ec);
  if (!ec && value.is_object()) {
    if (const auto* action = value.get_object().if_contains("action");
        action && action->is_string())
      return std::string(action->get_string());
  }
  return text;
}

// Sends the call on the engine's messenger and reads the answer where it arrives on the
// loop, before any awaiting step could resume.
void callOnLoop(std::string method, boost::json::value arguments, std::string inner,
                std::shared_ptr<StandInEngines::State> state,
                std::shared_ptr<std::promise<StandInEngines::Answer>> done) {
  auto bytes = tovane::StandardMethodCodec::encodeMethodCall({method, std::move(arguments)});
  tovane::Engine::current().messenger().send(
      TovaneBridge::kMethodChannel, std::move(bytes),
      [method, inner, state, done](std::optional<tovane::Bytes> reply) {
        StandInEngines::Answer answer;
        try {
          answer.value = tovane::StandardMethodCodec::decodeEnvelope(
              reply, TovaneBridge::kMethodChannel, method);
          answer.kind = StandInEngines::Answer::Kind::success;
        } catch (const tovane::NotImplementedError&) {
          answer.kind = StandInEngines::Answer::Kind::notImplemented;
        } catch (const tovane::PlatformError&) {
          answer.kind = StandInEngines::Answer::Kind::error;
        }
        // Recorded before the promise is fulfilled, so when call() returns, its answer is already
        // in loopEvents().
        state->event("answer:" + inner);
        done->set_value(std::move(answer));
      });
}

}  // namespace

StandInEngines::StandInEngines() : state_(std::make_shared<State>()) {
  TovaneBridge::setEngineOptionsFactory([state = state_] {
    // Numbered in the order the bridge makes them, whichever loop runs its entry first.
    std::size_t index;
    {
      std::lock_guard lock(state->mutex);
      // The first engine takes index 0 and leaves `made` at 1, so both vectors are resized to hold
      // slot 0. The null pointer there marks an engine that is made but has not yet run.
      index = state->made++;
      state->engines.resize(state->made, nullptr);
      state->requests.resize(state->made);
    }
    tovane::EngineOptions options;
    options.entryPoint = [state, index] {
      tovane::Engine& engine = tovane::Engine::current();
      tovane::StringMessageChannel(engine.messenger(), TovaneBridge::kMessageChannel)
          .setMessageHandler([state, index](std::optional<std::string> message) {
            const std::string text = message.value_or("");
            // Logged before the text is added to `requests`, so a test woken by waitForRequests()
            // on engine 0 finds the event too. It stays outside the lock below because event()
            // locks the same mutex.
            if (index == 0) state->event("request:" + actionOf(text));
            {
              std::lock_guard lock(state->mutex);
              state->requests[index].push_back(text);
            }
            state->changed.notify_all();
            return std::optional<std::string>("hello");
          });
      {
        // Published after the message handler is set, so neither waitForStarted() nor call() can
        // see an engine that is not ready to receive requests.
        std::lock_guard lock(state->mutex);
        state->engines[index] = &engine;
        ++state->started;
      }
      state->changed.notify_all();
    };
    return options;
  });
}

StandInEngines::~StandInEngines() {
  TovaneBridge::setEngineOptionsFactory(nullptr);
}

std::size_t StandInEngines::started() const {
  std::lock_guard lock(state_->mutex);
  return state_->started;
}

bool StandInEngines::waitForStarted(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(state_->mutex);
  return state_->changed.wait_for(lock, timeout, [&] { return state_->started >= count; });
}

std::vector<std::string> StandInEngines::requests(std::size_t engine) const {
  std::lock_guard lock(state_->mutex);
  return engine < state_->requests.size() ? state_->requests[engine] : std::vector<std::string>{};
}

bool StandInEngines::waitForRequests(std::size_t engine, std::size_t count,
                                     std::chrono::milliseconds timeout) const {
  std::unique_lock lock(state_->mutex);
  return state_->changed.wait_for(lock, timeout, [&] {
    // The bounds check lets a test wait for an engine that the bridge has not made yet.
    return engine < state_->requests.size() && state_->requests[engine].size() >= count;
  });
}

// Blocks the calling thread while the engine's loop does the work, so it must not be called from
// that loop. The waits for the engine and for the answer have ten seconds each, and running out of
// either throws.
StandInEngines::Answer StandInEngines::call(std::size_t engine, const std::string& method,
                                            boost::json::value arguments) {
  tovane::Engine* target = nullptr;
  {
    std::unique_lock lock(state_->mutex);
    state_->changed.wait_for(lock, std::chrono::seconds(10), [&] {
      return engine < state_->engines.size() && state_->engines[engine] != nullptr;
    });
    if (engine >= state_->engines.size() || !state_->engines[engine])
      throw std::runtime_error("no such engine");
    target = state_->engines[engine];
  }
  std::string inner;
  // Read before `arguments` is moved into the posted task. Arguments of {"method":"share"} yield
  // the event "answer:share"; without a string "method" the event is just "answer:".
  if (const auto* map = arguments.if_object()) {
    if (const auto* m = map->if_contains("method"); m && m->is_string())
      inner = std::string(m->get_string());
  }
  // Shared with the reply callback, so an answer that arrives after the timeout below still has a
  // promise to fulfil.
  auto done = std::make_shared<std::promise<Answer>>();
  auto result = done->get_future();
  target->post([method, arguments = std::move(arguments), inner, state = state_, done]() mutable {
    callOnLoop(method, std::move(arguments), inner, state, done);
  });
  if (result.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
    throw std::runtime_error("the bridge did not answer");
  return result.get();
}

std::vector<std::string> StandInEngines::loopEvents() const {
  std::lock_guard lock(state_->mutex);
  return state_->loopEvents;
}

}  // namespace zarn::test
