#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

#include "tovane/BinaryMessenger.h"
#include "tovane/Engine.h"

namespace tovane {

// A handle on an engine that other threads may keep past the engine's end: posts made
// after the engine has stopped are dropped.
class EngineLink {
 public:
  explicit EngineLink(Engine& engine) : engine_(&engine) {}
  void post(std::function<void()> fn) {
    std::lock_guard lock(mutex_);
    if (engine_) engine_->post(std::move(fn));
  }
  void detach() {
    std::lock_guard lock(mutex_);
    engine_ = nullptr;
  }

 private:
  std::mutex mutex_;
  Engine* engine_;
};

// The platform side's channel handlers, shared with work queued on the main queue.
class PlatformHandlers {
 public:
  void set(const std::string& channel, BinaryMessageHandler handler) {
    std::lock_guard lock(mutex_);
    if (handler) {
      handlers_[channel] = std::move(handler);
    } else {
      handlers_.erase(channel);
    }
  }
  BinaryMessageHandler get(const std::string& channel) const {
    std::lock_guard lock(mutex_);
    auto it = handlers_.find(channel);
    return it == handlers_.end() ? BinaryMessageHandler{} : it->second;
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::string, BinaryMessageHandler> handlers_;
};

}  // namespace tovane
