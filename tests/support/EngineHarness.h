#pragma once

// Runs a real engine on the runtime with a fake platform side: a documents directory of its
// own, a clock the test advances, and a method-channel handler that records every Native
// call and answers it as the test says.

#include <tovane/Engine.h>
#include <tovane/MethodChannel.h>
#include <tovane/StringMessageChannel.h>
#include <tovane/Task.h>
#include <tovane/Timer.h>
#include <tovane/ViewController.h>

#include <atomic>
#include <boost/json/value.hpp>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "support/TempDir.h"

namespace zarn::test {

struct RecordedCall {
  std::string method;
  boost::json::value arguments;
};

class EngineHarness {
 public:
  struct Options {
    // What the engine runs. Empty: the App library's entry point.
    std::function<void()> entryPoint = {};
    // Run the entry point at construction.
    bool run = true;
    // Where the engine's HTTP goes. Null: the real libcurl client.
    std::shared_ptr<tovane::HttpClient> http = nullptr;
    // The documents directory the engine is given. Empty: a temporary directory of the
    // harness's own. A later harness given the directory of an earlier one is a restart of
    // the same app installation.
    std::filesystem::path documentsDir = {};
  };
  using Answer = std::function<void(const tovane::MethodCall&, tovane::MethodResult)>;

  EngineHarness();
  explicit EngineHarness(Options options);
  ~EngineHarness();

  tovane::Engine& engine() { return *engine_; }
  tovane::ManualTimerSource& clock() { return *clock_; }
  const std::filesystem::path& documentsDir() const { return documentsDir_; }

  // Makes the documents-directory lookup fail (or succeed again).
  void failDocumentsLookup(bool fail) { documentsFail_->store(fail); }

  // Runs the entry point (when constructed with run = false).
  void run() { engine_->run(); }

  // Sends `text` on the message channel and waits for the engine's answer.
  std::optional<std::string> request(const std::optional<std::string>& text);
  // Sends without waiting.
  void send(const std::optional<std::string>& text);

  // How Native calls are answered; by default with success and null.
  void setAnswer(Answer answer);
  std::vector<RecordedCall> calls() const;
  // Waits until at least `count` Native calls have arrived.
  bool waitForCalls(std::size_t count,
                    std::chrono::milliseconds timeout = std::chrono::seconds(10));

  // Waits until the engine loop, the worker and the main queue have run what was queued
  // before (a few rounds, so chains of hops settle).
  void settle(int rounds = 4);

  // Runs `fn` on the engine loop and waits for it.
  void sync(const std::function<void()>& fn) { engine_->runSync(fn); }

  // Starts the task that `make` returns on the loop and waits for its end: its value, or
  // its failure rethrown.
  template <class T>
  T await(std::function<tovane::Task<T>()> make) {
    auto done = std::make_shared<std::promise<T>>();
    auto result = done->get_future();
    engine_->post([make = std::move(make), done]() mutable {
      tovane::spawn(finish<T>(std::move(make), done));
    });
    return result.get();
  }

 private:
  // Owns `make` (and so whatever a coroutine lambda captured) until the task has ended.
  template <class T>
  static tovane::Task<> finish(std::function<tovane::Task<T>()> make,
                               std::shared_ptr<std::promise<T>> done) {
    try {
      tovane::Task<T> task = make();
      if constexpr (std::is_void_v<T>) {
        co_await task;
        done->set_value();
      } else {
        done->set_value(co_await task);
      }
    } catch (...) {
      done->set_exception(std::current_exception());
    }
  }

  TempDir documents_;
  std::filesystem::path documentsDir_;
  std::shared_ptr<std::atomic<bool>> documentsFail_;
  std::shared_ptr<tovane::ManualTimerSource> clock_;
  std::shared_ptr<tovane::Engine> engine_;
  std::unique_ptr<tovane::ViewController> viewController_;
  std::unique_ptr<tovane::StringMessageChannel> messageChannel_;
  std::unique_ptr<tovane::MethodChannel> methodChannel_;

  mutable std::mutex mutex_;
  std::condition_variable callArrived_;
  std::vector<RecordedCall> calls_;
  Answer answer_;
};

}  // namespace zarn::test
