#pragma once

// The platform's main queue: one serial queue for the whole process. The bridge's
// handlers, every answer to an engine call and every call of the host's callback run
// on it. By default it is served by a thread of its own.

#include <functional>
#include <memory>

namespace tovane {

class MainQueue {
 public:
  // The process-wide queue, started at first use.
  static MainQueue& instance();

  // Queues `fn`; operations run one at a time in the order they were posted. Any thread.
  void post(std::function<void()> fn);

  // Runs `fn` on the queue and waits for it; a failure of `fn` is rethrown here. Runs
  // `fn` inline when called on the queue itself.
  void sync(const std::function<void()>& fn);

  // True on the thread that serves the queue.
  bool isCurrent() const;

  ~MainQueue();
  MainQueue(const MainQueue&) = delete;
  MainQueue& operator=(const MainQueue&) = delete;

 private:
  MainQueue();
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tovane
