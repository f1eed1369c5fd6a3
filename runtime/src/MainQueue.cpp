#include "tovane/MainQueue.h"

#include "SerialQueue.h"

namespace tovane {

struct MainQueue::Impl {
  SerialQueue queue;
};

MainQueue::MainQueue() : impl_(std::make_unique<Impl>()) {}

MainQueue::~MainQueue() = default;

MainQueue& MainQueue::instance() {
  static MainQueue queue;
  return queue;
}

void MainQueue::post(std::function<void()> fn) {
  impl_->queue.post(std::move(fn));
}

void MainQueue::sync(const std::function<void()>& fn) {
  if (isCurrent()) {
    fn();
    return;
  }
  postAndWait([this](std::function<void()> op) { post(std::move(op)); }, fn);
}

bool MainQueue::isCurrent() const {
  return impl_->queue.isCurrent();
}

}  // namespace tovane
