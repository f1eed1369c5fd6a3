#pragma once

// The platform's main queue: one serial queue for the whole process. The bridge's
// handlers, every answer to an engine call and every call of the host's callback run
// on it.
//
// It is served in one of two ways, chosen once per process before its first use:
// - `Mode::ownThread` (the default): a thread of its own runs each operation as soon as it
//   is its turn.
// - `Mode::drainedByHost`: nothing runs until the host calls `drain()`, typically once per
//   frame from its game loop, so that every callback reaches the game on its own main
//   thread. Until the host drains, the engine's calls wait unanswered.

#include <cstddef>
#include <functional>
#include <memory>

namespace tovane {

class MainQueue {
 public:
  enum class Mode { ownThread, drainedByHost };

  // Chooses how the process-wide queue is served. Call it before anything uses the queue
  // (before the first `instance()`, so before any engine or bridge call). Throws
  // std::logic_error when the queue already exists in another mode; choosing the mode it
  // already has is allowed.
  static void setMode(Mode mode);

  // The process-wide queue, created at first use in the mode chosen by `setMode`.
  static MainQueue& instance();

  Mode mode() const noexcept;

  // Queues `fn`; operations run one at a time in the order they were posted. Any thread.
  void post(std::function<void()> fn);

  // Runs `fn` on the queue and waits for it; a failure of `fn` is rethrown here. Runs
  // `fn` inline when called on the queue itself. In the host-drained mode it returns only
  // once a `drain()` on another thread has run `fn`.
  void sync(const std::function<void()>& fn);

  // Host-drained mode only: runs, on the calling thread and in order, the operations queued
  // when the call began; what they post waits for the next drain. A failing operation ends
  // itself only. Returns how many ran. Call it from one thread at a time. Throws
  // std::logic_error in the own-thread mode.
  std::size_t drain();

  // True on the thread that serves the queue: its own thread, or in the host-drained mode
  // the thread inside `drain()`.
  bool isCurrent() const;

  ~MainQueue();
  MainQueue(const MainQueue&) = delete;
  MainQueue& operator=(const MainQueue&) = delete;

 private:
  explicit MainQueue(Mode mode);
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tovane
