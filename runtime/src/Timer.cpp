/*
 * Drives periodic callbacks for an engine, either from real steady timers or from a clock moved by
 * hand. The steady source keeps its timers in engine-local storage and re-arms each one as it
 * fires. The manual source keeps entries under a mutex and posts due ticks to their engines when
 * advanced.
 */
#include "tovane/Timer.h"

#include <algorithm>
#include <boost/asio/steady_timer.hpp>

#include "tovane/Engine.h"

namespace tovane {
namespace {

// The steady timers of one engine; an engine-local object, so it lives on its loop.
struct SteadyTimers {
  std::vector<std::shared_ptr<boost::asio::steady_timer>> timers;
};

// Due one period after the last due time. Ticks missed while the loop was stalled are
// skipped: when that time has passed already, the next tick is due one period from now.
void arm(const std::shared_ptr<boost::asio::steady_timer>& timer, std::chrono::milliseconds period,
         const std::shared_ptr<std::function<void()>>& tick) {
  // With a period of 100 ms and a tick due at 1000, running at 1030 gives 1100, while running at
  // 1250 gives 1350.
  const auto now = std::chrono::steady_clock::now();
  auto next = timer->expiry() + period;
  if (next <= now) next = now + period;
  timer->expires_at(next);
  timer->async_wait([timer, period, tick](const boost::system::error_code& ec) {
    // Cancelling completes the wait with an error; returning here ends the chain.
    if (ec) return;
    // Armed before the tick runs, so a tick that calls stopAll also cancels the next wait.
    arm(timer, period, tick);
    (*tick)();
  });
}

class SteadyTimerSource : public TimerSource {
 public:
  void startPeriodic(Engine& engine, std::chrono::milliseconds period,
                     std::function<void()> tick) override {
    auto timer = std::make_shared<boost::asio::steady_timer>(engine.context());
    // arm adds one period to the expiry, so starting from now puts the first tick one period
    // ahead.
    timer->expires_at(std::chrono::steady_clock::now());
    engine.local<SteadyTimers>().timers.push_back(timer);
    arm(timer, period, std::make_shared<std::function<void()>>(std::move(tick)));
  }
  void stopAll(Engine& engine) override {
    if (auto* timers = engine.findLocal<SteadyTimers>()) {
      for (auto& timer : timers->timers) timer->cancel();
      timers->timers.clear();
    }
  }
};

}  // namespace

std::shared_ptr<TimerSource> makeSteadyTimerSource() {
  return std::make_shared<SteadyTimerSource>();
}

void ManualTimerSource::startPeriodic(Engine& engine, std::chrono::milliseconds period,
                                      std::function<void()> tick) {
  std::lock_guard lock(mutex_);
  entries_.push_back(
      {&engine, period, now_ + period, std::make_shared<std::function<void()>>(std::move(tick))});
}

void ManualTimerSource::stopAll(Engine& engine) {
  std::lock_guard lock(mutex_);
  std::erase_if(entries_, [&](const Entry& e) { return e.engine == &engine; });
}

std::size_t ManualTimerSource::advance(std::chrono::milliseconds by) {
  struct Due {
    std::chrono::milliseconds at;
    std::size_t order;
    Engine* engine;
    std::shared_ptr<std::function<void()>> tick;
  };
  std::vector<Due> due;
  {
    std::lock_guard lock(mutex_);
    const auto target = now_ + by;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      auto& e = entries_[i];
      // Such a period would never carry `next` past the target, and the loop below would not end.
      if (e.period.count() <= 0) continue;
      // A timer can fall due several times: from 0 with a period of 10, advancing by 25 yields 10
      // and 20 and leaves 30 as next.
      while (e.next <= target) {
        due.push_back({e.next, i, e.engine, e.tick});
        e.next += e.period;
      }
    }
    now_ = target;
    // Ticks of different timers are merged by due time; ties go to the timer started first.
    std::stable_sort(due.begin(), due.end(), [](const Due& a, const Due& b) {
      return a.at != b.at ? a.at < b.at : a.order < b.order;
    });
    for (auto& d : due) d.engine->post([tick = d.tick] { (*tick)(); });
  }
  // Counts ticks posted, which may not have run yet.
  return due.size();
}

std::size_t ManualTimerSource::activeTimers() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

void startPeriodicTimer(std::chrono::milliseconds period, std::function<void()> tick) {
  Engine& engine = Engine::current();
  engine.timers().startPeriodic(engine, period, std::move(tick));
}

}  // namespace tovane
