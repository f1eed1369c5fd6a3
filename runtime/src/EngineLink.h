#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

#include "tovane/BinaryMessenger.h"
#include "tovane/Engine.h"

namespace tovane {

// A handle on an engine's loop that other threads may keep past the engine's end: posts
// made after the engine has stopped are dropped, and `detach` waits for a post under way,
// so the loop is never destroyed while another thread is still posting to it.
class EngineLink {
 public:
  explicit EngineLink(boost::asio::io_context& loop) : loop_(&loop) {}
  void post(std::function<void()> fn) {
    std::lock_guard lock(mutex_);
    if (loop_) boost::asio::post(*loop_, std::move(fn));
  }
  void detach() {
    std::lock_guard lock(mutex_);
    loop_ = nullptr;
  }

 private:
  std::mutex mutex_;
  boost::asio::io_context* loop_;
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
