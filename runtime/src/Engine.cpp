#include "tovane/Engine.h"

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "EngineMessenger.h"
#include "PlatformMessenger.h"
#include "SerialQueue.h"
#include "tovane/Binding.h"
#include "tovane/HttpClient.h"
#include "tovane/PluginRegistry.h"
#include "tovane/Timer.h"

namespace asio = boost::asio;

namespace tovane {
namespace {

thread_local Engine* tCurrentEngine = nullptr;

// How long stopAtExit gives the HTTP thread, at least, to leave the library call it is in.
constexpr std::chrono::seconds kHttpRestBound{1};

using EntryFunction = void (*)();

EntryFunction findAppEntry() {
  constexpr const char* kSymbol = "tovane_app_main";
  if (void* sym = dlsym(RTLD_DEFAULT, kSymbol)) return reinterpret_cast<EntryFunction>(sym);
  void* lib = dlopen("libApp.so", RTLD_NOW | RTLD_GLOBAL);
  if (!lib) return nullptr;
  return reinterpret_cast<EntryFunction>(dlsym(lib, kSymbol));
}

}  // namespace

struct Engine::Impl {
  using Guard = asio::executor_work_guard<asio::io_context::executor_type>;

  explicit Impl(Engine& owner, EngineOptions opts)
      : self(owner),
        options(std::move(opts)),
        guard(std::in_place, ioc.get_executor()),
        link(std::make_shared<EngineLink>(ioc)),
        platformHandlers(std::make_shared<PlatformHandlers>()),
        engineMessenger(owner, link, platformHandlers),
        platformMessenger(link, platformHandlers) {
    timers = options.timers ? options.timers : makeSteadyTimerSource();
  }

  Engine& self;
  EngineOptions options;
  asio::io_context ioc;
  std::optional<Guard> guard;
  bool ran = false;
  std::mutex runMutex;

  std::vector<std::pair<std::type_index, std::unique_ptr<LocalBase>>> locals;

  SerialQueue worker;  // blocking work (file reads and writes)
  PluginRegistry plugins;
  std::shared_ptr<TimerSource> timers;
  std::mutex httpMutex;
  std::shared_ptr<HttpClient> http;
  std::shared_ptr<EngineLink> link;
  std::shared_ptr<PlatformHandlers> platformHandlers;
  EngineMessenger engineMessenger;
  PlatformMessenger platformMessenger;
  std::thread thread;

  // Worker operations posted whose outcome the loop has not yet taken up.
  std::mutex workerMutex;
  std::condition_variable workerSettled;
  std::size_t workerOwed = 0;
  // Set by stopAtExit: the loop ends without destroying anything.
  std::atomic<bool> leftAtExit{false};

  void workerOperationSettled() {
    std::lock_guard lock(workerMutex);
    if (--workerOwed == 0) workerSettled.notify_all();
  }

  void loop() {
    tCurrentEngine = &self;
    for (;;) {
      try {
        ioc.run();
        break;
      } catch (...) {
        // A failure that escaped a step ends that step only.
      }
    }
    if (leftAtExit.load()) return;
    while (!locals.empty()) locals.pop_back();
    tCurrentEngine = nullptr;
  }

  void shutdownOnLoop() {
    timers->stopAll(self);
    engineMessenger.cancelPending();
    std::shared_ptr<HttpClient> client;
    {
      std::lock_guard lock(httpMutex);
      client = http;
    }
    if (client) client->cancelAll();
    guard.reset();
  }
};

Engine::Engine(EngineOptions options) : impl_(std::make_unique<Impl>(*this, std::move(options))) {
  impl_->thread = std::thread([impl = impl_.get()] { impl->loop(); });
}

Engine::~Engine() {
  asio::post(impl_->ioc, [impl = impl_.get()] { impl->shutdownOnLoop(); });
  if (impl_->thread.joinable()) impl_->thread.join();
  impl_->link->detach();
}

void Engine::run() {
  std::function<void()> entry = impl_->options.entryPoint;
  if (!entry) {
    EntryFunction fn = findAppEntry();
    if (!fn) throw std::runtime_error("tovane: no App entry point (tovane_app_main) found");
    entry = fn;
  }
  {
    std::lock_guard lock(impl_->runMutex);
    if (impl_->ran) return;
    impl_->ran = true;
  }
  post(std::move(entry));
}

Engine& Engine::current() {
  if (!tCurrentEngine) throw std::logic_error("tovane: not on an engine loop");
  return *tCurrentEngine;
}

Engine* Engine::currentOrNull() noexcept {
  return tCurrentEngine;
}

bool Engine::isLoopThread() const noexcept {
  return tCurrentEngine == this;
}

void Engine::post(std::function<void()> fn) {
  impl_->link->post(std::move(fn));
}

void Engine::runSync(const std::function<void()>& fn) {
  if (isLoopThread()) throw std::logic_error("tovane: runSync on the engine's own loop");
  postAndWait([this](std::function<void()> op) { post(std::move(op)); }, fn);
}

WorkToken Engine::keepAlive() {
  return WorkToken(std::make_shared<Impl::Guard>(impl_->ioc.get_executor()));
}

boost::asio::io_context& Engine::context() {
  return impl_->ioc;
}

void Engine::postBlocking(std::function<void()> fn) {
  Impl* impl = impl_.get();
  {
    std::lock_guard lock(impl->workerMutex);
    ++impl->workerOwed;
  }
  // The link, not the engine: the engine may stop as soon as `fn` has resolved its step.
  impl->worker.post([link = impl->link, impl, fn = std::move(fn)] {
    // Settled on the loop, after what `fn` posted there (an awaiting step resuming), so
    // work that step hands on to the worker is counted before this is let go.
    struct Settle {
      const std::shared_ptr<EngineLink>& link;
      Impl* impl;
      ~Settle() {
        link->post([impl = impl] { impl->workerOperationSettled(); });
      }
    } settle{link, impl};
    fn();
  });
}

bool Engine::stopAtExit(std::chrono::steady_clock::time_point deadline) {
  if (isLoopThread()) throw std::logic_error("tovane: stopAtExit on the engine's own loop");
  Impl* impl = impl_.get();
  if (impl->leftAtExit.exchange(true)) return true;
  bool settled = false;
  {
    // The steps already waiting on the loop run first, and file work they start is counted
    // before the wait can end: a save asked for just before the exit still lands.
    std::lock_guard lock(impl->workerMutex);
    ++impl->workerOwed;
  }
  impl->link->post([impl] { impl->workerOperationSettled(); });
  {
    std::unique_lock lock(impl->workerMutex);
    settled =
        impl->workerSettled.wait_until(lock, deadline, [impl] { return impl->workerOwed == 0; });
  }
  impl->ioc.stop();
  impl->thread.join();
  std::shared_ptr<HttpClient> client;
  {
    std::lock_guard lock(impl->httpMutex);
    client = impl->http;
  }
  // The HTTP thread only finishes the library call it is in, so a short wait is enough
  // even when the file work has used up the deadline.
  const auto restDeadline = std::max(deadline, std::chrono::steady_clock::now() + kHttpRestBound);
  if (client && !client->restAtExit(restDeadline)) settled = false;
  return settled;
}

BinaryMessenger& Engine::messenger() {
  return impl_->engineMessenger;
}

BinaryMessenger& Engine::platformMessenger() {
  return impl_->platformMessenger;
}

PluginRegistry& Engine::plugins() {
  return impl_->plugins;
}

TimerSource& Engine::timers() {
  return *impl_->timers;
}

HttpClient& Engine::http() {
  std::lock_guard lock(impl_->httpMutex);
  if (!impl_->http) {
    impl_->http = impl_->options.http ? impl_->options.http : makeCurlHttpClient();
  }
  return *impl_->http;
}

void Engine::reportLifecycleState(AppLifecycleState state) {
  post([this, state] {
    if (auto* binding = findLocal<Binding>()) binding->handleLifecycleState(state);
  });
}

Engine::LocalBase* Engine::findLocal(std::type_index type) {
  for (const auto& [key, object] : impl_->locals)
    if (key == type) return object.get();
  return nullptr;
}

void Engine::addLocal(std::type_index type, std::unique_ptr<LocalBase> object) {
  impl_->locals.emplace_back(type, std::move(object));
}

}  // namespace tovane
