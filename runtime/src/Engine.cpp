#include "tovane/Engine.h"

#include <dlfcn.h>

#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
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
  impl_->thread.join();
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
  impl_->worker.post(std::move(fn));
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
