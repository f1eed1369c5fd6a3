#pragma once

// One game on the device for tests that drive whole roads: a real engine running the App
// entry point with its real router and ExternalAdwallActionHandler, a documents directory
// of its own (or one given, for a restart of the same installation), and a fake bridge
// that records every Native call and answers it as the test says.

#include <tovane/MainQueue.h>
#include <tovane/MethodCall.h>
#include <tovane/MethodChannel.h>

#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>
#include <chrono>
#include <cstdlib>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "src/zarn/controllers/AdwallController.h"
#include "src/zarn/models/adwallExternal/ExternalAdwallActionHandler.h"
#include "support/EngineHarness.h"

namespace zarn::test {

// The inner call of one Native call: its `method` and its `args` text.
struct BridgeCall {
  std::string method;
  std::string args;
};

// Points the engine's configuration host where nothing listens, so the configuration
// requests of a game run without a ConfigServer fail at once. Create it before the game.
struct UnreachableConfigHost {
  UnreachableConfigHost() { ::setenv("ZARN_CONFIG_HOST", "127.0.0.1:1", 1); }
};

class GameRun {
 public:
  struct Setup {
    std::int64_t gameId = 42;
    std::int64_t clientId = 1;
    std::int64_t build = 100;
    // "staging" prints the engine's debug lines.
    std::string env = "staging";
    // Empty: a fresh documents directory.
    std::filesystem::path documentsDir = {};
  };

  // How the fake bridge answers an inner method.
  struct Reply {
    enum class Kind { value, error, hold };
    Kind kind = Kind::value;
    boost::json::value value = nullptr;

    static Reply with(boost::json::value v) { return {Kind::value, std::move(v)}; }
    // An error reply with code "E" and message "refused".
    static Reply failure() { return {Kind::error, nullptr}; }
    // Kept unanswered until release().
    static Reply held() { return {Kind::hold, nullptr}; }
  };

  // Starts the engine. By default the bridge answers "isAppInstalled" with an empty list
  // and every other inner method with null.
  GameRun();
  explicit GameRun(Setup setup);
  ~GameRun();
  GameRun(const GameRun&) = delete;
  GameRun& operator=(const GameRun&) = delete;

  EngineHarness& harness() { return *harness_; }
  const Setup& setup() const { return setup_; }
  const std::filesystem::path& documentsDir() const { return harness_->documentsDir(); }

  // A file of the documents directory under the engine's name for `name` ("tovane-" first).
  void writeDocument(const std::string& name, const std::string& bytes) const;
  std::optional<std::string> readDocument(const std::string& name) const;
  // The player's state file.
  std::optional<std::string> stateFile() const;

  // From now on calls of the inner `method` get `reply`.
  void answer(const std::string& method, Reply reply);
  // Answers the oldest held call of `method` with `value`; false when none is held.
  bool release(const std::string& method, boost::json::value value);

  // Sends the "initialize" request the bridge sends for this game and waits until the
  // handler has loaded the state file (and, with stored configuration documents, merged).
  void initialize();
  // Sends {"route":"zarn","controller":"adwall", <keys>} and waits for the engine to take it,
  // then for what it started to settle. `keys` is JSON object members without braces.
  void request(const std::string& keys);
  // Sends "processSharedData" with `reply` as the text of `params`.
  void processSharedData(const boost::json::object& reply);

  // Runs `fn` on the engine loop with the handler the router installed.
  void withHandler(const std::function<void(ExternalAdwallActionHandler&)>& fn);

  // Every inner call so far, in order.
  std::vector<BridgeCall> calls() const;
  // The methods of calls()[from...], in order.
  std::vector<std::string> methodsSince(std::size_t from) const;
  // How many calls of `method` arrived so far.
  std::size_t count(const std::string& method) const;
  // Waits until the `occurrence`-th call (from 1) of `method` has arrived and gives its
  // args; throws std::runtime_error on time-out.
  std::string waitFor(const std::string& method, std::size_t occurrence = 1,
                      std::chrono::milliseconds timeout = std::chrono::seconds(20));

 private:
  struct Bridge {
    std::mutex mutex;
    std::map<std::string, Reply> replies;
    std::map<std::string, std::deque<tovane::MethodResult>> heldCalls;
  };

  Setup setup_;
  std::shared_ptr<Bridge> bridge_;
  std::unique_ptr<EngineHarness> harness_;
};

// ---- Implementation ----

namespace detail {

inline BridgeCall innerCall(const boost::json::value& arguments) {
  BridgeCall call;
  if (const auto* map = arguments.if_object()) {
    if (const auto* method = map->if_contains("method"); method && method->is_string())
      call.method = std::string(method->get_string());
    if (const auto* args = map->if_contains("args"); args && args->is_string())
      call.args = std::string(args->get_string());
  }
  return call;
}

}  // namespace detail

// The handler the router of the engine running the calling thread installed; throws
// std::logic_error when there is none or it is of another kind. Engine loop only.
inline ExternalAdwallActionHandler& currentHandler() {
  auto handler = std::dynamic_pointer_cast<ExternalAdwallActionHandler>(
      AdwallController::instance().handler());
  if (!handler) throw std::logic_error("no ExternalAdwallActionHandler installed");
  return *handler;
}

inline GameRun::GameRun() : GameRun(Setup{}) {}

inline GameRun::GameRun(Setup setup)
    : setup_(std::move(setup)), bridge_(std::make_shared<Bridge>()) {
  bridge_->replies["isAppInstalled"] = Reply::with(boost::json::array{});
  EngineHarness::Options options;
  options.documentsDir = setup_.documentsDir;
  harness_ = std::make_unique<EngineHarness>(std::move(options));
  harness_->setAnswer(
      [bridge = bridge_](const tovane::MethodCall& call, tovane::MethodResult result) {
        const BridgeCall inner = detail::innerCall(call.arguments);
        std::lock_guard lock(bridge->mutex);
        const auto it = bridge->replies.find(inner.method);
        const Reply reply = it == bridge->replies.end() ? Reply{} : it->second;
        switch (reply.kind) {
          case Reply::Kind::value:
            result.success(reply.value);
            break;
          case Reply::Kind::error:
            result.error("E", std::string("refused"));
            break;
          case Reply::Kind::hold:
            bridge->heldCalls[inner.method].push_back(std::move(result));
            break;
        }
      });
}

inline GameRun::~GameRun() {
  // Calls still held are answered, so no step of the engine waits forever.
  std::map<std::string, std::deque<tovane::MethodResult>> held;
  {
    std::lock_guard lock(bridge_->mutex);
    held.swap(bridge_->heldCalls);
  }
  for (auto& [method, results] : held) {
    for (auto& result : results) {
      tovane::MainQueue::instance().post([result] { result.success(nullptr); });
    }
  }
}

inline void GameRun::writeDocument(const std::string& name, const std::string& bytes) const {
  std::ofstream(documentsDir() / ("tovane-" + name), std::ios::binary) << bytes;
}

inline std::optional<std::string> GameRun::readDocument(const std::string& name) const {
  std::ifstream in(documentsDir() / ("tovane-" + name), std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline std::optional<std::string> GameRun::stateFile() const {
  return readDocument(std::string(AdwallExternalPlayerData::kStateFile));
}

inline void GameRun::answer(const std::string& method, Reply reply) {
  std::lock_guard lock(bridge_->mutex);
  bridge_->replies[method] = std::move(reply);
}

inline bool GameRun::release(const std::string& method, boost::json::value value) {
  std::optional<tovane::MethodResult> oldest;
  {
    std::lock_guard lock(bridge_->mutex);
    auto& queue = bridge_->heldCalls[method];
    if (queue.empty()) return false;
    oldest = std::move(queue.front());
    queue.pop_front();
  }
  // Answers travel on the main queue, as the bridge's do.
  tovane::MainQueue::instance().post(
      [result = *oldest, value = std::move(value)] { result.success(value); });
  harness_->settle();
  return true;
}

inline void GameRun::initialize() {
  const std::string init = R"({"gameId":)" + std::to_string(setup_.gameId) + R"(,"clientId":)" +
                           std::to_string(setup_.clientId) + R"(,"build":)" +
                           std::to_string(setup_.build) + "}";
  harness_->request(R"({"route":"zarn","controller":"adwall","action":"initialize","env":")" +
                    setup_.env + R"(","initAdwall":)" + init + "}");
  // The state file and the stored configuration documents are read in a few hops.
  harness_->settle(8);
}

inline void GameRun::request(const std::string& keys) {
  harness_->request(R"({"route":"zarn","controller":"adwall",)" + keys + "}");
  harness_->settle();
}

inline void GameRun::processSharedData(const boost::json::object& reply) {
  boost::json::object request;
  request["route"] = "zarn";
  request["controller"] = "adwall";
  request["action"] = "processSharedData";
  request["params"] = boost::json::serialize(reply);
  harness_->request(boost::json::serialize(request));
  harness_->settle();
}

inline void GameRun::withHandler(const std::function<void(ExternalAdwallActionHandler&)>& fn) {
  harness_->sync([&] { fn(currentHandler()); });
}

inline std::vector<BridgeCall> GameRun::calls() const {
  std::vector<BridgeCall> out;
  for (const auto& call : harness_->calls()) out.push_back(detail::innerCall(call.arguments));
  return out;
}

inline std::vector<std::string> GameRun::methodsSince(std::size_t from) const {
  std::vector<std::string> out;
  const auto all = calls();
  for (std::size_t i = from; i < all.size(); ++i) out.push_back(all[i].method);
  return out;
}

inline std::size_t GameRun::count(const std::string& method) const {
  std::size_t n = 0;
  for (const auto& call : calls()) n += call.method == method ? 1 : 0;
  return n;
}

inline std::string GameRun::waitFor(const std::string& method, std::size_t occurrence,
                                    std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto all = calls();
    std::size_t seen = 0;
    for (const auto& call : all) {
      if (call.method == method && ++seen == occurrence) return call.args;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left <= std::chrono::milliseconds::zero() || !harness_->waitForCalls(all.size() + 1, left))
      throw std::runtime_error("no call " + std::to_string(occurrence) + " of " + method);
  }
}

// The Shared-data reply the bridge builds from a Share payload (`args` of
// "shareDataBetweenGames") stored by game `gameId` at `lastUpdate`.
inline boost::json::object sharedReplyFrom(const std::string& shareArgs, std::int64_t gameId,
                                           std::int64_t lastUpdate) {
  const boost::json::object share = boost::json::parse(shareArgs).as_object();
  boost::json::object reply;
  reply["allGamesData"] = share.at("allGamesData");
  reply["crossGameProgress"] = share.at("crossGameProgress");
  reply["game_id"] = gameId;
  reply["last_update"] = lastUpdate;
  return reply;
}

// The Shared-data reply of an empty shared store.
inline boost::json::object emptySharedReply() {
  boost::json::object reply;
  reply["allGamesData"] = "";
  reply["crossGameProgress"] = "";
  reply["game_id"] = 0;
  reply["last_update"] = 0;
  return reply;
}

}  // namespace zarn::test
