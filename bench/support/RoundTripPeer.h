#pragma once

// The bare two-thread round trip that the kit's round trips are measured against: one
// thread wakes another through a mutex and condition variable and waits for its answer.

#include <condition_variable>
#include <mutex>
#include <thread>

namespace zarn::bench {

// A one-shot signal that can be reused after `wait` returns.
class Signal {
 public:
  void notify() {
    {
      std::lock_guard lock(mutex_);
      set_ = true;
    }
    cv_.notify_one();
  }
  void wait() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return set_; });
    set_ = false;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool set_ = false;
};

// A peer thread: `roundTrip` wakes it and waits for its answer.
class RoundTripPeer {
 public:
  RoundTripPeer()
      : thread_([this] {
          for (;;) {
            ping_.wait();
            if (stop_) return;
            pong_.notify();
          }
        }) {}
  ~RoundTripPeer() {
    stop_ = true;
    ping_.notify();
    thread_.join();
  }
  RoundTripPeer(const RoundTripPeer&) = delete;
  RoundTripPeer& operator=(const RoundTripPeer&) = delete;

  void roundTrip() {
    ping_.notify();
    pong_.wait();
  }

 private:
  Signal ping_;
  Signal pong_;
  bool stop_ = false;  // read by the peer after the ping that follows the write
  std::thread thread_;
};

}  // namespace zarn::bench
