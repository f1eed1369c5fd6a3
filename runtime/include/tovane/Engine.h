#pragma once

// An engine: one event loop on a thread of its own that runs the App entry point and every
// step of the code it starts. Code on the loop reaches its engine through `current()`,
// and keeps its process-wide objects in `local<T>()`, so a second engine in the same
// process starts without any of the first one's objects.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <typeindex>

#include "tovane/AppLifecycleState.h"

namespace boost::asio {
class io_context;
}

namespace tovane {

class BinaryMessenger;
class HttpClient;
class PluginRegistry;
class TimerSource;

struct EngineOptions {
  // A fixed name, for logs.
  std::string name = "tovane";
  // What `run()` runs on the loop. Empty: the App library's exported entry
  // `tovane_app_main`, looked up in the process and else in "libApp.so".
  std::function<void()> entryPoint = {};
  // Where periodic timers take their time. Null: the steady clock.
  std::shared_ptr<TimerSource> timers = nullptr;
  // Null: a libcurl client made at first use, with the default settings.
  std::shared_ptr<HttpClient> http = nullptr;
};

// Keeps an engine's loop from finishing while an outside completion is owed to it.
class WorkToken {
 public:
  WorkToken() = default;
  bool valid() const noexcept { return static_cast<bool>(guard_); }
  void reset() noexcept { guard_.reset(); }

 private:
  friend class Engine;
  explicit WorkToken(std::shared_ptr<void> guard) : guard_(std::move(guard)) {}
  std::shared_ptr<void> guard_;
};

class Engine {
 public:
  explicit Engine(EngineOptions options = {});
  // Stops the engine: cancels what is owed to the loop (HTTP requests, unanswered calls),
  // lets the loop run until nothing is left, destroys the engine's objects on the loop and
  // joins its thread. Must not be called on the engine's own loop.
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Runs the entry point on the loop, once. Throws std::runtime_error when there is no
  // entry point to run. Any thread.
  void run();

  // The engine whose loop is running the calling thread. Throws std::logic_error on any
  // other thread.
  static Engine& current();
  static Engine* currentOrNull() noexcept;
  bool isLoopThread() const noexcept;

  // Queues `fn` on the loop. Any thread; after the engine has stopped, `fn` is dropped.
  void post(std::function<void()> fn);
  // Runs `fn` on the loop and waits for it; a failure of `fn` is rethrown here. Not on the
  // loop itself. Meant for tests and start-up code.
  void runSync(const std::function<void()>& fn);
  WorkToken keepAlive();
  boost::asio::io_context& context();

  // Runs `fn` on the engine's worker thread (blocking file work); any thread. Operations
  // run one at a time in the order posted; a failure of `fn` ends `fn` only.
  void postBlocking(std::function<void()> fn);

  // For the end of the process, where nothing is torn down. Waits until every operation
  // handed to the worker thread has run and the loop has taken up its outcome (so a write
  // the loop starts on the outcome of an earlier one is waited for too), or until
  // `deadline`; then stops the loop where it stands, joins the loop's thread and brings
  // the HTTP client to rest (HttpClient::restAtExit, given at least a second), so that the
  // libraries under it may be cleaned up after. Waits for no HTTP transfer and no
  // unanswered call, and destroys nothing: the worker and HTTP threads are left to the end
  // of the process, and so is the engine, which must not be destroyed afterwards. Returns
  // whether the worker's operations finished and the HTTP client came to rest in time. Any
  // thread but the loop's; a second call returns at once.
  bool stopAtExit(std::chrono::steady_clock::time_point deadline);

  // The engine side of the channels: handlers run on the loop, sends go to the platform.
  // Loop thread only.
  BinaryMessenger& messenger();
  // The platform side of the channels: handlers run on the main queue, sends go to the
  // engine. Any thread; used through a `ViewController`.
  BinaryMessenger& platformMessenger();

  PluginRegistry& plugins();
  TimerSource& timers();
  HttpClient& http();

  // Reports the app's lifecycle state; it reaches the engine's lifecycle observers on the
  // loop. Any thread.
  void reportLifecycleState(AppLifecycleState state);

  // The engine's own object of type T, created (default-constructed) at first use and
  // destroyed, newest first, when the engine stops. Loop thread only.
  template <class T>
  T& local() {
    if (T* found = findLocal<T>()) return *found;
    auto holder = std::make_unique<LocalHolder<T>>();
    T& ref = holder->value;
    addLocal(typeid(T), std::move(holder));
    return ref;
  }
  template <class T>
  T* findLocal() {
    auto* holder = static_cast<LocalHolder<T>*>(findLocal(typeid(T)));
    return holder ? &holder->value : nullptr;
  }

  struct Impl;
  struct LocalBase {
    virtual ~LocalBase() = default;
  };

 private:
  template <class T>
  struct LocalHolder : LocalBase {
    T value;
  };
  LocalBase* findLocal(std::type_index type);
  void addLocal(std::type_index type, std::unique_ptr<LocalBase> object);
  std::unique_ptr<Impl> impl_;
};

}  // namespace tovane
