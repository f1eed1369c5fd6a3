#include "src/SharedStoreThread.h"

#include <tovane/MainQueue.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

namespace zarn {

namespace {

using Clock = std::chrono::steady_clock;

struct PendingWrite {
  std::shared_ptr<ZarnPlatform> platform;
  boost::json::value value;
  std::uint64_t version = 0;
  // Since when this suite and key have had a write waiting; kept across newer values.
  Clock::time_point since;
  Clock::time_point nextTry;
  bool tried = false;  // with this value
  bool logged = false;
};

struct ReadRequest {
  std::shared_ptr<ZarnPlatform> platform;
  std::string suite;
  std::vector<std::string> keys;
  std::function<void(SuiteValues)> answer;
};

using WriteKey = std::pair<std::string, std::string>;  // suite, key

}  // namespace

struct SharedStoreThread::State {
  std::mutex mutex;
  std::condition_variable wake;     // work for the thread
  std::condition_variable settled;  // the thread finished a step
  std::deque<ReadRequest> reads;
  std::map<WriteKey, PendingWrite> writes;
  std::uint64_t nextVersion = 0;
  bool running = false;   // the thread is inside an operation
  bool stopping = false;  // process exit: no more reads; land the kept writes
  bool closed = false;    // exit grace over: touch nothing outside this state again
  bool finished = false;  // the thread has left its loop

  // Try one kept write, or run one read; the lock is released meanwhile.
  void tryWrite(std::unique_lock<std::mutex>& lock,
                std::map<WriteKey, PendingWrite>::iterator found);
  void runRead(std::unique_lock<std::mutex>& lock, ReadRequest request);

  bool idle() const {
    return finished || (!running && reads.empty() &&
                        std::all_of(writes.begin(), writes.end(),
                                    [](const auto& write) { return write.second.tried; }));
  }
};

void SharedStoreThread::State::tryWrite(std::unique_lock<std::mutex>& lock,
                                        std::map<WriteKey, PendingWrite>::iterator found) {
  const WriteKey key = found->first;
  const auto platform = found->second.platform;
  const auto value = found->second.value;
  const auto version = found->second.version;
  lock.unlock();
  enum class Outcome { landed, locked, failed } outcome = Outcome::landed;
  try {
    platform->setSuiteValue(key.first, key.second, value);
  } catch (const SuiteLocked&) {
    outcome = Outcome::locked;
  } catch (const std::exception&) {
    // The suite cannot be opened or written: sharing is best effort, nothing is reported.
    outcome = Outcome::failed;
  }
  bool logNow = false;
  lock.lock();
  auto current = writes.find(key);
  if (current == writes.end() || current->second.version != version) return;  // newer
  if (outcome != Outcome::locked) {
    writes.erase(current);
    return;
  }
  PendingWrite& write = current->second;
  const auto now = Clock::now();
  write.tried = true;
  write.nextTry = now + SharedStoreThread::kRetryPause;
  if (!write.logged && now - write.since >= SharedStoreThread::kStallLogAfter) {
    write.logged = logNow = true;
  }
  if (!logNow || closed) return;
  lock.unlock();
  platform->log("app-group suite " + key.first +
                ": another process holds its lock; the shared-data write is kept and tried "
                "again until it lands");
  lock.lock();
}

void SharedStoreThread::State::runRead(std::unique_lock<std::mutex>& lock, ReadRequest request) {
  lock.unlock();
  SuiteValues values(request.keys.size());
  bool readable = false;
  if (!request.suite.empty()) {
    try {
      auto found = request.platform->suiteValues(request.suite, request.keys);
      if (found && found->size() == request.keys.size()) {
        values = std::move(*found);
        readable = true;
      }
    } catch (const std::exception&) {
      lock.lock();
      return;  // a stored value that cannot be read: no answer
    }
  }
  lock.lock();
  if (readable) {
    // Writes of this process that have not landed are newer than what the suite holds.
    for (std::size_t i = 0; i < request.keys.size(); ++i) {
      auto kept = writes.find(WriteKey(request.suite, request.keys[i]));
      if (kept != writes.end()) values[i] = kept->second.value;
    }
  }
  if (closed) return;
  tovane::MainQueue::instance().post(
      [answer = std::move(request.answer), values = std::move(values)]() mutable {
        answer(std::move(values));
      });
}

SharedStoreThread& SharedStoreThread::instance() {
  // Answers are posted to the main queue, so the queue is made first and therefore outlives
  // the store thread at process exit.
  static SharedStoreThread& store = []() -> SharedStoreThread& {
    tovane::MainQueue::instance();
    SharedStoreThread& made = *new SharedStoreThread;
    std::atexit([] { instance().finishAtExit(); });
    return made;
  }();
  return store;
}

SharedStoreThread::SharedStoreThread()
    : state_(std::make_shared<State>()), thread_(&SharedStoreThread::serve, state_) {}

void SharedStoreThread::serve(std::shared_ptr<State> state) {
  std::unique_lock lock(state->mutex);
  while (!state->closed && !(state->stopping && state->writes.empty())) {
    const auto now = Clock::now();
    // A write not tried yet goes first; a read goes before a write that found its suite
    // locked before, so that writes held off by another process never starve the replies.
    auto due = std::find_if(state->writes.begin(), state->writes.end(), [now](const auto& write) {
      return write.second.nextTry <= now && !write.second.tried;
    });
    if (due == state->writes.end() && state->reads.empty()) {
      due = std::find_if(state->writes.begin(), state->writes.end(),
                         [now](const auto& write) { return write.second.nextTry <= now; });
    }
    if (due != state->writes.end()) {
      state->running = true;
      state->tryWrite(lock, due);
    } else if (!state->reads.empty()) {
      state->running = true;
      ReadRequest request = std::move(state->reads.front());
      state->reads.pop_front();
      state->runRead(lock, std::move(request));
    } else {
      state->settled.notify_all();
      if (state->writes.empty()) {
        state->wake.wait(lock);
      } else {
        auto next = std::min_element(
            state->writes.begin(), state->writes.end(),
            [](const auto& a, const auto& b) { return a.second.nextTry < b.second.nextTry; });
        state->wake.wait_until(lock, next->second.nextTry);
      }
      continue;
    }
    state->running = false;
    state->settled.notify_all();
  }
  state->finished = true;
  state->settled.notify_all();
}

void SharedStoreThread::read(std::shared_ptr<ZarnPlatform> platform, std::string suite,
                             std::vector<std::string> keys,
                             std::function<void(SuiteValues)> answer) {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->stopping) return;  // the process is exiting: no more replies
    state_->reads.push_back(
        ReadRequest{std::move(platform), std::move(suite), std::move(keys), std::move(answer)});
    // Under the lock, so that the state's end at exit is ordered after the signal.
    state_->wake.notify_one();
  }
}

void SharedStoreThread::write(std::shared_ptr<ZarnPlatform> platform, std::string suite,
                              std::string key, boost::json::value value) {
  {
    std::lock_guard lock(state_->mutex);
    const auto now = Clock::now();
    auto [found, fresh] = state_->writes.try_emplace(WriteKey(std::move(suite), std::move(key)));
    PendingWrite& write = found->second;
    if (fresh) write.since = now;
    write.platform = std::move(platform);
    write.value = std::move(value);
    write.version = ++state_->nextVersion;
    write.nextTry = now;
    write.tried = false;
    state_->wake.notify_one();
  }
}

void SharedStoreThread::waitUntilIdle() {
  std::unique_lock lock(state_->mutex);
  state_->settled.wait(lock, [this] { return state_->idle(); });
}

void SharedStoreThread::finishAtExit() {
  std::unique_lock lock(state_->mutex);
  if (state_->stopping) return;
  state_->stopping = true;
  state_->reads.clear();
  state_->wake.notify_all();
  if (state_->settled.wait_for(lock, kExitGrace, [this] { return state_->finished; })) {
    lock.unlock();
    thread_.join();
    return;
  }
  // The thread may be waiting on another process's lock: leave it behind, touching nothing
  // but its own state, and let the process exit.
  state_->closed = true;
  const std::size_t left = state_->writes.size();
  auto platform = left > 0 ? state_->writes.begin()->second.platform : nullptr;
  state_->wake.notify_all();
  lock.unlock();
  thread_.detach();
  if (platform) {
    platform->log("app-group suites: " + std::to_string(left) +
                  " shared-data write(s) could not land before exit and are given up");
  }
}

}  // namespace zarn
