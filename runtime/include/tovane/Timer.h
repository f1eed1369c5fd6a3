#pragma once

// Periodic timers on an engine loop, with a clock that tests can advance.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace tovane {

class Engine;

// Where an engine's timers take their time from.
class TimerSource {
 public:
  virtual ~TimerSource() = default;
  // Calls `tick` on `engine`'s loop every `period`, the first time one period from now,
  // until the engine stops. Loop thread of `engine` only.
  //
  // The steady source skips ticks missed while the loop was busy: after a stall of any
  // length one tick runs, and the next one a full period after it.
  virtual void startPeriodic(Engine& engine, std::chrono::milliseconds period,
                             std::function<void()> tick) = 0;
  // Stops every timer of `engine`; called when the engine stops.
  virtual void stopAll(Engine& engine) = 0;
};

// The steady clock, through the engine loop's own timers.
std::shared_ptr<TimerSource> makeSteadyTimerSource();

// A clock that moves only when `advance` is called; for tests.
class ManualTimerSource : public TimerSource {
 public:
  void startPeriodic(Engine& engine, std::chrono::milliseconds period,
                     std::function<void()> tick) override;
  void stopAll(Engine& engine) override;

  // Moves the clock forward by `by` and queues on each engine's loop every tick that falls
  // due, in time order, as an idle loop would have run them. Any thread. Returns the number
  // of ticks queued.
  std::size_t advance(std::chrono::milliseconds by);
  // Timers started and not stopped.
  std::size_t activeTimers() const;

 private:
  struct Entry {
    Engine* engine;
    std::chrono::milliseconds period;
    std::chrono::milliseconds next;
    std::shared_ptr<std::function<void()>> tick;
  };
  mutable std::mutex mutex_;
  std::chrono::milliseconds now_{0};
  std::vector<Entry> entries_;
};

// Starts a periodic timer on the current engine (see `TimerSource::startPeriodic`).
void startPeriodicTimer(std::chrono::milliseconds period, std::function<void()> tick);

}  // namespace tovane
