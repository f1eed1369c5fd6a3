/*
 * Runs posted functions in order, either on a SerialQueue thread of its own or in batches on
 * whatever thread calls drain. The mode is fixed when instance() first builds the queue, so a
 * different one has to be chosen before that. In host-drained mode post only appends to `pending`,
 * and nothing runs until the next drain.
 */
#include "tovane/MainQueue.h"

#include <atomic>
#include <deque>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include "SerialQueue.h"

namespace tovane {
namespace {

std::atomic<MainQueue::Mode> gChosenMode{MainQueue::Mode::ownThread};
std::atomic<bool> gCreated{false};

}  // namespace

struct MainQueue::Impl {
  explicit Impl(Mode m) : mode(m) {
    if (mode == Mode::ownThread) thread.emplace();
  }

  const Mode mode;
  std::optional<SerialQueue> thread;  // own-thread mode

  // Host-drained mode.
  std::mutex mutex;
  std::deque<std::function<void()>> pending;
  std::atomic<std::thread::id> drainer{};
};

MainQueue::MainQueue(Mode mode) : impl_(std::make_unique<Impl>(mode)) {}

MainQueue::~MainQueue() = default;

void MainQueue::setMode(Mode mode) {
  if (gCreated.load() && gChosenMode.load() != mode)
    throw std::logic_error("tovane: the main queue is already in use in another mode");
  gChosenMode.store(mode);
}

MainQueue& MainQueue::instance() {
  static MainQueue queue = [] {
    // Raised first: from here on setMode with a different mode throws.
    gCreated.store(true);
    return MainQueue(gChosenMode.load());
  }();
  return queue;
}

MainQueue::Mode MainQueue::mode() const noexcept {
  return impl_->mode;
}

void MainQueue::post(std::function<void()> fn) {
  if (impl_->thread) {
    impl_->thread->post(std::move(fn));
    return;
  }
  std::lock_guard lock(impl_->mutex);
  impl_->pending.push_back(std::move(fn));
}

void MainQueue::sync(const std::function<void()>& fn) {
  // Waiting here for its own post would never end, so a call from the queue runs in place.
  if (isCurrent()) {
    fn();
    return;
  }
  postAndWait([this](std::function<void()> op) { post(std::move(op)); }, fn);
}

std::size_t MainQueue::drain() {
  if (impl_->thread) throw std::logic_error("tovane: the main queue has a thread of its own");
  std::deque<std::function<void()>> batch;
  {
    // Swapped out so that the functions run without the mutex and may post again. With 3 pending,
    // one of which posts a 4th, this call returns 3 and the 4th waits for the next drain.
    std::lock_guard lock(impl_->mutex);
    batch.swap(impl_->pending);
  }
  impl_->drainer.store(std::this_thread::get_id());
  for (auto& fn : batch) {
    try {
      fn();
    } catch (...) {
      // A failing operation ends itself only; the queue goes on.
    }
  }
  // The default id matches no running thread, so isCurrent is false between drains.
  impl_->drainer.store(std::thread::id{});
  return batch.size();
}

bool MainQueue::isCurrent() const {
  if (impl_->thread) return impl_->thread->isCurrent();
  return impl_->drainer.load() == std::this_thread::get_id();
}

}  // namespace tovane
