#include "src/TovaneBridge.h"

#include <tovane/HttpClient.h>
#include <tovane/MainQueue.h>
#include <tovane/PluginRegistry.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <utility>

#include "platform/ZarnPlatform.h"
#include "src/SharedStoreThread.h"
#include "src/ZarnBridgeHandler.h"

namespace zarn {

struct TovaneBridge::Holder {
  std::mutex mutex;
  std::shared_ptr<TovaneBridge> bridge;
  // The same instance, for the lock-free read of host calls; set once, never cleared.
  std::atomic<TovaneBridge*> raw{nullptr};
  std::function<tovane::EngineOptions()> optionsFactory;

  static void atExit() {
    std::shared_ptr<TovaneBridge> kept;
    {
      Holder& h = holder();
      std::lock_guard lock(h.mutex);
      kept = h.bridge;
    }
    if (kept) kept->stopEnginesAtExit();
    // What the engines handed the main queue last (a share at the final pause) reaches the
    // store before its exit step; a queue the game drains itself is left to the game.
    tovane::MainQueue& queue = tovane::MainQueue::instance();
    if (queue.mode() == tovane::MainQueue::Mode::ownThread && !queue.isCurrent()) {
      auto ran = std::make_shared<std::promise<void>>();
      std::future<void> done = ran->get_future();
      queue.post([ran] { ran->set_value(); });
      done.wait_for(kMainQueueExitBound);
    }
  }
};

namespace {

void handleCall(const tovane::MethodCall& call, tovane::MethodResult result) {
  if (call.method == "adwall") {
    ZarnBridgeHandler::handle(call, std::move(result));
    return;
  }
  result.notImplemented();
}

}  // namespace

TovaneBridge::Holder& TovaneBridge::holder() {
  // Never destroyed: the engines, the view controller and the channels live until the
  // process ends. What they rely on is made first, so that it outlives them at exit: the
  // HTTP libraries, the main queue, to which the engines post until they stop, the
  // platform, which the handlers on that queue call, and the store thread, whose exit step
  // (the kept shared-data writes landing) so runs after the engines have stopped.
  static Holder& instance = []() -> Holder& {
    tovane::initHttpLibraries();
    tovane::MainQueue::instance();
    ZarnPlatform::Default();
    ZarnPlatform::current();
    SharedStoreThread::instance();
    Holder& made = *new Holder;
    // Runs before what was made above is destroyed.
    std::atexit(&Holder::atExit);
    return made;
  }();
  return instance;
}

void TovaneBridge::init() {
  Holder& h = holder();
  std::shared_ptr<TovaneBridge> bridge;
  std::function<tovane::EngineOptions()> factory;
  {
    std::lock_guard lock(h.mutex);
    if (!h.bridge) {
      h.bridge = std::make_shared<TovaneBridge>();
      h.raw.store(h.bridge.get());
    }
    bridge = h.bridge;
    factory = h.optionsFactory;
  }
  tovane::EngineOptions options = factory ? factory() : tovane::EngineOptions{};
  options.name = kEngineName;
  auto engine = std::make_shared<tovane::Engine>(std::move(options));
  bridge->setTovaneEngine(engine);
  engine->run();
  tovane::registerDefaultPlugins(*engine);
  initializeChannels();
}

void TovaneBridge::sendDataToTovaneModule(std::string text) {
  TovaneBridge* bridge = holder().raw.load();
  if (!bridge || !bridge->channelsInitialized()) {
    ZarnPlatform::current().log("Channels not yet initialized. Message not sent. - " + text);
    return;
  }
  tovane::MainQueue::instance().post([bridge = bridge->shared_from_this(), text = std::move(text)] {
    if (auto channel = bridge->messageChannel()) channel->send(text);
  });
}

bool TovaneBridge::initializeChannels() {
  auto bridge = instance();
  auto engine = bridge ? bridge->tovaneEngine() : nullptr;
  if (!engine) {
    ZarnPlatform::current().log(
        "Channels being initialized before TovaneEngine, ensure TovaneBridge.initialize is "
        "called first");
    return false;
  }
  if (bridge->channelsInitialized()) return true;
  // Starts on several threads at once build the one set: the others wait here for it.
  std::lock_guard build(bridge->channelsBuild_);
  if (bridge->channelsInitialized()) return true;
  auto controller = std::make_shared<tovane::ViewController>(engine);
  bridge->setTovaneViewController(controller);
  auto methods = std::make_shared<tovane::MethodChannel>(controller->messenger(), kMethodChannel);
  bridge->setMethodChannel(methods);
  bridge->setMessageChannel(
      std::make_shared<tovane::StringMessageChannel>(controller->messenger(), kMessageChannel));
  methods->setMethodCallHandler(&handleCall);
  bridge->setChannelsInitialized(true);
  return true;
}

std::shared_ptr<TovaneBridge> TovaneBridge::instance() {
  Holder& h = holder();
  std::lock_guard lock(h.mutex);
  return h.bridge;
}

void TovaneBridge::setEngineOptionsFactory(std::function<tovane::EngineOptions()> factory) {
  Holder& h = holder();
  std::lock_guard lock(h.mutex);
  h.optionsFactory = std::move(factory);
}

TovaneBridge::~TovaneBridge() {
  auto methods = methodChannel();
  auto messages = messageChannel();
  auto controller = tovaneViewController();
  auto engine = tovaneEngine();
  setMethodChannel(nullptr);
  setMessageChannel(nullptr);
  setTovaneViewController(nullptr);
  setTovaneEngine(nullptr);
  if (methods) methods->setMethodCallHandler({});
  // Channels first: they point into the view controller's engine.
  methods.reset();
  messages.reset();
  controller.reset();
  engine.reset();
}

void TovaneBridge::stopEnginesAtExit() {
  const auto deadline = std::chrono::steady_clock::now() + kExitFileWorkBound;
  // The first engine, which takes every request, and the latest one.
  if (auto controller = tovaneViewController()) controller->engine().stopAtExit(deadline);
  if (auto engine = tovaneEngine()) engine->stopAtExit(deadline);
}

}  // namespace zarn
