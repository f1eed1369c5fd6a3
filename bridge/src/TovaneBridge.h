#pragma once

// The bridge's owner of the embedded runtime: the engine that runs the App library, a view
// controller bound to an engine, and on its messenger the two channels between the bridge
// and the engine. The class operations work on one process-wide instance, made by the first
// `init` and kept for the life of the process: at exit its engines get a bounded time to
// finish their file work and are then stopped where they stand, without waiting for their
// downloads; nothing is destroyed.

#include <tovane/Engine.h>
#include <tovane/MethodChannel.h>
#include <tovane/StringMessageChannel.h>
#include <tovane/ViewController.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "Zarn/ZarnProperty.h"

namespace zarn {

class TovaneBridge : public std::enable_shared_from_this<TovaneBridge> {
 public:
  static constexpr const char* kMethodChannel = "in.kolvari.tovane.method";
  static constexpr const char* kMessageChannel = "in.kolvari.tovane.message";
  static constexpr const char* kEngineName = "zarn";

  // Makes the instance when there is none; then, on every call, creates a new engine
  // (replacing `tovaneEngine`), runs its entry point, registers the runtime's plug-ins with
  // it and calls `initializeChannels`. The view controller and the channels are made on the
  // first engine only, so every request and every engine call keeps travelling to and from
  // that engine. Failures (an engine that cannot run its entry point) are thrown to the
  // caller. Runs on the caller's thread.
  static void init();

  // Posts `text` (a request as JSON text) to the main queue, which sends it unchanged, an
  // empty text included, on the message channel held at that moment; the engine's answer is
  // not read. Before the channels exist the text is logged ("Channels not yet initialized.
  // Message not sent. - " and the text) and dropped. Any thread; requests posted from one
  // thread are sent in the order of the calls.
  static void sendDataToTovaneModule(std::string text);

  // Creates the view controller and both channels on `tovaneEngine` and installs the call
  // handler, once, also when several threads start at the same moment: a call that finds
  // the build under way waits for it and returns true. Returns false, with a log line, when there
  // is no instance or no engine; true when the channels exist (then and later it binds nothing to a
  // newer engine).
  static bool initializeChannels();

  // The process-wide instance; null before the first `init`.
  static std::shared_ptr<TovaneBridge> instance();

  // Tests: where `init` takes the options of each engine it makes. Null restores the
  // default (the fixed name and the App library's entry point).
  static void setEngineOptionsFactory(std::function<tovane::EngineOptions()> factory);

  // The six properties. Each is read and written whole; any thread. A setter keeps the new
  // object and lets the previous one go.
  std::shared_ptr<tovane::Engine> tovaneEngine() const { return get(tovaneEngine_); }
  void setTovaneEngine(std::shared_ptr<tovane::Engine> engine) {
    tovaneEngine_.set(std::move(engine));
  }
  std::shared_ptr<tovane::MethodChannel> methodChannel() const { return get(methodChannel_); }
  void setMethodChannel(std::shared_ptr<tovane::MethodChannel> channel) {
    methodChannel_.set(std::move(channel));
  }
  std::shared_ptr<tovane::StringMessageChannel> messageChannel() const {
    return get(messageChannel_);
  }
  void setMessageChannel(std::shared_ptr<tovane::StringMessageChannel> channel) {
    messageChannel_.set(std::move(channel));
  }
  std::shared_ptr<tovane::ViewController> tovaneViewController() const {
    return get(tovaneViewController_);
  }
  void setTovaneViewController(std::shared_ptr<tovane::ViewController> controller) {
    tovaneViewController_.set(std::move(controller));
  }
  bool channelsInitialized() const { return channelsInitialized_.load(); }
  void setChannelsInitialized(bool value) { channelsInitialized_.store(value); }
  bool shouldShowTovaneActivity() const { return shouldShowTovaneActivity_.load(); }
  void setShouldShowTovaneActivity(bool value) { shouldShowTovaneActivity_.store(value); }

  TovaneBridge() = default;
  ~TovaneBridge();
  TovaneBridge(const TovaneBridge&) = delete;
  TovaneBridge& operator=(const TovaneBridge&) = delete;

 private:
  struct Holder;
  static Holder& holder();
  template <class T>
  static std::shared_ptr<T> get(const ZarnProperty<std::shared_ptr<T>>& property) {
    return property.get().value_or(nullptr);
  }
  // At process exit, where nothing is torn down: gives the file work of the first and the
  // latest engine (state saves and configuration stores under way) up to
  // kExitFileWorkBound to land, then stops their loops where they stand. Nothing waits for
  // an HTTP transfer, and nothing is destroyed.
  void stopEnginesAtExit();
  static constexpr std::chrono::seconds kExitFileWorkBound{5};
  // After that, how long the main queue (when it has a thread of its own) gets to run what
  // the engines handed it last, before the store thread's exit step.
  static constexpr std::chrono::seconds kMainQueueExitBound{2};

  ZarnProperty<std::shared_ptr<tovane::Engine>> tovaneEngine_;
  ZarnProperty<std::shared_ptr<tovane::MethodChannel>> methodChannel_;
  ZarnProperty<std::shared_ptr<tovane::StringMessageChannel>> messageChannel_;
  ZarnProperty<std::shared_ptr<tovane::ViewController>> tovaneViewController_;
  // Held while the view controller and the channels are made, so they are made once.
  std::mutex channelsBuild_;
  std::atomic<bool> channelsInitialized_{false};
  std::atomic<bool> shouldShowTovaneActivity_{false};
};

}  // namespace zarn
