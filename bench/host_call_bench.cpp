// The bridge's host calls against the real engine: the kit started once per process through
// ZarnFeatures (tests/bridge/support/KitRun: a loopback HTTPS configuration server, the test
// platform double), and measured from its first onInitialized on.
//
// - BM_ClickHandleFromHostThreads/threads:4: ZarnFeatures::clickHandle(101, "default") from
//   4 threads at once, each call timed on a steady clock; p50_us, p99_us and max_us over the
//   calls of all 4 threads (threads:1, one host thread alone, for reference). held:0: the
//   engine works all along through clicks (a backlog posted before the measurement, then the
//   measured clicks themselves). held:1: the engine's loop and the main queue are each held
//   by a blocked task for the whole measurement (released after at most 10 s), so a call
//   that waited on either would show here as a time of seconds. updates_during counts the
//   callbacks that came while the calls were made, updates_per_click those that came for
//   the run's clicks in the end (1: none was lost). Goal: p99 under 5 us; no host call
//   waits on the engine or the main queue.
//   BM_MainQueuePostFromHostThreads, for reference: the bare post to the main queue that
//   every host call ends with, from the same threads.
// - BM_ClickToOnDataLoaded: one clickHandle(101, "default") to the callback's onDataLoaded
//   whose record shows game 101 started (status 1), end to end, one click at a time; beside
//   BM_BareTwoThreadRoundTrip, one thread posting to another and waiting for the answer
//   (mutex and condition variable, as the callback is waited for), in the same run. Each
//   click is followed by one bare round trip (not in its time): vs_bare is the clicks' mean
//   over those round trips' mean, vs_bare_p50 the same for the medians (bare_p50_us), so
//   both are measured under the same load. Goal: within 5x of the bare round trip.
//
// The engine's debug log (it prints in the staging environment that KitRun starts) is
// switched off after the start, so its console lines are neither measured nor mixed into
// the report.

#include <Zarn/ZarnCallbackHandler.h>
#include <Zarn/ZarnFeatures.h>
#include <benchmark/benchmark.h>
#include <tovane/Engine.h>
#include <tovane/MainQueue.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "bridge/support/KitRun.h"
#include "src/TovaneBridge.h"
#include "src/zarn/ZarnConstants.h"
#include "support/RoundTripPeer.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::int32_t kGame = 101;
constexpr const char* kPlacement = "default";
constexpr int kHostThreads = 4;
constexpr int kClicksPerThread = 25'000;
constexpr int kBacklogClicks = 2'000;

double micros(Clock::duration d) {
  return std::chrono::duration<double, std::micro>(d).count();
}

// The value at fraction `q` of the sorted samples (nearest rank).
double quantile(std::vector<double>& samples, double q) {
  if (samples.empty()) return 0;
  const auto rank = static_cast<std::size_t>(q * static_cast<double>(samples.size() - 1) + 0.5);
  std::nth_element(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(rank),
                   samples.end());
  return samples[rank];
}

void percentileCounters(benchmark::State& state, std::vector<double> samples) {
  state.counters["p50_us"] = quantile(samples, 0.50);
  state.counters["p99_us"] = quantile(samples, 0.99);
  state.counters["max_us"] =
      samples.empty() ? 0 : *std::max_element(samples.begin(), samples.end());
}

// The host's callback: counts the updates and whether game 101 shows started in "default".
class BenchCallback : public zarn::ZarnCallbackHandler {
 public:
  void onInitialized(std::shared_ptr<zarn::ZarnFeaturesData>) override {
    {
      std::lock_guard lock(mutex_);
      initialized_ = true;
    }
    arrived_.notify_all();
  }
  void onDataLoaded(std::shared_ptr<zarn::ZarnFeaturesData> data) override {
    const bool started = showsStarted(*data);
    {
      std::lock_guard lock(mutex_);
      ++updates_;
      if (started) ++startedUpdates_;
    }
    arrived_.notify_all();
  }
  void onComplete(std::shared_ptr<zarn::ZarnCompletionData>) override {}

  bool waitForInitialized(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, timeout, [&] { return initialized_; });
  }
  // Waits until `count` updates in all have arrived.
  bool waitForUpdates(std::uint64_t count, std::chrono::milliseconds timeout = 20s) {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, timeout, [&] { return updates_ >= count; });
  }
  std::uint64_t updates() const {
    std::lock_guard lock(mutex_);
    return updates_;
  }
  std::uint64_t startedUpdates() const {
    std::lock_guard lock(mutex_);
    return startedUpdates_;
  }

 private:
  static bool showsStarted(const zarn::ZarnFeaturesData& data) {
    const auto map = data.featureMap();
    if (!map) return false;
    const auto list = map->find(kPlacement);
    if (list == map->end()) return false;
    for (const auto& game : list->second) {
      if (!game) continue;
      const auto gh = game->gh();
      if (!gh || !gh->is_number() || gh->to_number<std::int64_t>() != kGame) continue;
      const auto status = game->status();
      return status && status->is_number() && status->to_number<std::int64_t>() == 1;
    }
    return false;
  }

  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  bool initialized_ = false;
  std::uint64_t updates_ = 0;
  std::uint64_t startedUpdates_ = 0;
};

// The kit, started once per process at first use and waited for until onInitialized.
class Kit {
 public:
  Kit() {
    run_.start(callback_);
    if (!callback_->waitForInitialized(30s)) {
      std::fprintf(stderr, "host_call_bench: no onInitialized within 30 s\n");
      std::abort();
    }
    engine_ = zarn::TovaneBridge::instance()->tovaneEngine();
    engine_->runSync([] { zarn::ZarnConstants::environment("prod"); });
    std::this_thread::sleep_for(500ms);
    tovane::MainQueue::instance().sync([] {});
    engine_->runSync([] {});
    baseUpdates_ = callback_->updates();
  }

  BenchCallback& callback() { return *callback_; }
  tovane::Engine& engine() { return *engine_; }

  // Waits until the engine has worked through every click sent so far: each click gives one
  // update (BM_ClickToOnDataLoaded checks it), so until as many updates as clicks have come
  // (or none has come for 30 s), and both the main queue and the engine's loop have come round.
  void settle() {
    auto lastProgress = Clock::now();
    std::uint64_t seen = callback_->updates();
    while (seen < baseUpdates_ + clicks_.load() && Clock::now() - lastProgress < 30s) {
      callback_->waitForUpdates(seen + 1, 100ms);
      if (const auto now = callback_->updates(); now != seen) {
        seen = now;
        lastProgress = Clock::now();
      }
    }
    tovane::MainQueue::instance().sync([] {});
    engine_->runSync([] {});
    tovane::MainQueue::instance().sync([] {});
  }

  static void click() { zarn::ZarnFeatures::clickHandle(kGame, kPlacement); }
  // Counts clicks made, for settle(); outside the timed calls.
  void clicked(std::uint64_t count) { clicks_.fetch_add(count); }
  std::uint64_t clicks() const { return clicks_.load(); }

 private:
  zarn::test::KitRun run_;
  std::shared_ptr<BenchCallback> callback_ = std::make_shared<BenchCallback>();
  std::shared_ptr<tovane::Engine> engine_;
  std::uint64_t baseUpdates_ = 0;
  std::atomic<std::uint64_t> clicks_{0};
};

Kit& kit() {
  static Kit instance;
  return instance;
}

using zarn::bench::RoundTripPeer;

double mean(const std::vector<double>& samples) {
  double sum = 0;
  for (double sample : samples) sum += sample;
  return samples.empty() ? 0 : sum / static_cast<double>(samples.size());
}

void BM_BareTwoThreadRoundTrip(benchmark::State& state) {
  RoundTripPeer peer;
  std::vector<double> samples;
  samples.reserve(1 << 20);
  for (auto _ : state) {
    const auto t0 = Clock::now();
    peer.roundTrip();
    if (samples.size() < samples.capacity()) samples.push_back(micros(Clock::now() - t0));
  }
  percentileCounters(state, std::move(samples));
}
BENCHMARK(BM_BareTwoThreadRoundTrip)->UseRealTime();

// Each iteration: one click to its onDataLoaded (the iteration's time), then one bare round
// trip right after it, so the two are compared under the same load on the machine.
void BM_ClickToOnDataLoaded(benchmark::State& state) {
  Kit& k = kit();
  k.settle();
  BenchCallback& callback = k.callback();
  RoundTripPeer peer;
  const std::uint64_t firstUpdate = callback.updates();
  const std::uint64_t firstStarted = callback.startedUpdates();
  std::uint64_t next = firstUpdate;
  std::vector<double> clicks;
  std::vector<double> bare;
  clicks.reserve(1 << 20);
  bare.reserve(1 << 20);
  for (auto _ : state) {
    const auto t0 = Clock::now();
    k.click();
    if (!callback.waitForUpdates(++next)) {
      state.SkipWithError("no onDataLoaded within 20 s of a click");
      break;
    }
    const auto t1 = Clock::now();
    peer.roundTrip();
    const auto t2 = Clock::now();
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    if (clicks.size() < clicks.capacity()) {
      clicks.push_back(micros(t1 - t0));
      bare.push_back(micros(t2 - t1));
    }
  }
  // Every click gives exactly one update, and it shows the game started.
  k.clicked(static_cast<std::uint64_t>(state.iterations()));
  k.settle();
  const auto count = static_cast<double>(state.iterations());
  state.counters["updates_per_click"] =
      static_cast<double>(callback.updates() - firstUpdate) / count;
  state.counters["started_per_click"] =
      static_cast<double>(callback.startedUpdates() - firstStarted) / count;
  state.counters["vs_bare"] = mean(clicks) / mean(bare);
  state.counters["bare_p50_us"] = quantile(bare, 0.50);
  percentileCounters(state, std::move(clicks));
  state.counters["vs_bare_p50"] = state.counters["p50_us"] / state.counters["bare_p50_us"];
}
BENCHMARK(BM_ClickToOnDataLoaded)->UseManualTime();

// Holds a serial queue with one blocked task until released (or 10 s have passed).
class Hold {
 public:
  template <class Post>
  void start(Post post) {
    released_ = false;
    entered_ = false;
    post([this] {
      std::unique_lock lock(mutex_);
      entered_ = true;
      changed_.notify_all();
      changed_.wait_for(lock, 10s, [&] { return released_; });
    });
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return entered_; });
  }
  void release() {
    {
      std::lock_guard lock(mutex_);
      released_ = true;
    }
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool entered_ = false;
  bool released_ = false;
};

// The samples of the host threads of one run: thread 0 resets it before the timed loop
// (which starts for all threads together), every thread adds its own after the loop, and
// thread 0 then waits for all of them.
class SampleMerge {
 public:
  void reset(std::size_t expected) {
    samples_.clear();
    samples_.reserve(expected);
    merged_.store(0);
  }
  void add(const std::vector<double>& samples) {
    {
      std::lock_guard lock(mutex_);
      samples_.insert(samples_.end(), samples.begin(), samples.end());
    }
    merged_.fetch_add(1);
  }
  std::vector<double> all(int threads) {
    while (merged_.load() < threads) std::this_thread::yield();
    return std::move(samples_);
  }

 private:
  std::mutex mutex_;
  std::vector<double> samples_;
  std::atomic<int> merged_{0};
};

// Times `call` once per iteration on this thread.
template <class Call>
std::vector<double> timeCalls(benchmark::State& state, Call call) {
  std::vector<double> samples;
  samples.reserve(static_cast<std::size_t>(state.max_iterations));
  for (auto _ : state) {
    const auto t0 = Clock::now();
    call();
    samples.push_back(micros(Clock::now() - t0));
  }
  return samples;
}

struct HostThreadRun {
  SampleMerge merge;
  std::uint64_t updatesAtStart = 0;
  std::uint64_t clicksAtStart = 0;
  Hold engine;
  Hold mainQueue;
};
HostThreadRun g_run;

void BM_ClickHandleFromHostThreads(benchmark::State& state) {
  const bool held = state.range(0) == 1;
  HostThreadRun& run = g_run;
  Kit& k = kit();
  if (state.thread_index() == 0) {
    k.settle();
    run.clicksAtStart = k.clicks();
    run.updatesAtStart = k.callback().updates();
    run.merge.reset(static_cast<std::size_t>(state.threads() * state.max_iterations));
    if (held) {
      run.engine.start([&](std::function<void()> task) { k.engine().post(std::move(task)); });
      run.mainQueue.start(
          [](std::function<void()> task) { tovane::MainQueue::instance().post(std::move(task)); });
    } else {
      for (int i = 0; i < kBacklogClicks; ++i) k.click();
      k.clicked(kBacklogClicks);
    }
  }
  const auto samples = timeCalls(state, [] { Kit::click(); });
  k.clicked(samples.size());
  run.merge.add(samples);
  if (state.thread_index() != 0) return;
  auto all = run.merge.all(state.threads());
  const std::uint64_t updatesAtEnd = k.callback().updates();
  if (held) {
    run.mainQueue.release();
    run.engine.release();
  }
  percentileCounters(state, std::move(all));
  state.counters["calls"] = static_cast<double>(state.threads()) * state.iterations();
  // How many updates the engine delivered while the calls were made: none while held.
  state.counters["updates_during"] = static_cast<double>(updatesAtEnd - run.updatesAtStart);
  // Then the engine answers every click (the backlog's included) with one update.
  k.settle();
  state.counters["updates_per_click"] =
      static_cast<double>(k.callback().updates() - run.updatesAtStart) /
      static_cast<double>(k.clicks() - run.clicksAtStart);
}
BENCHMARK(BM_ClickHandleFromHostThreads)
    ->ArgName("held")
    ->Arg(0)
    ->Arg(1)
    ->Threads(1)
    ->Threads(kHostThreads)
    ->Iterations(kClicksPerThread)
    ->UseRealTime();

// For reference: the step every host call ends with, alone: an empty operation posted to the
// main queue (its own thread serving it meanwhile), from the same threads.
SampleMerge g_posts;

void BM_MainQueuePostFromHostThreads(benchmark::State& state) {
  if (state.thread_index() == 0) {
    kit().settle();
    g_posts.reset(static_cast<std::size_t>(state.threads() * state.max_iterations));
  }
  g_posts.add(timeCalls(state, [] { tovane::MainQueue::instance().post([] {}); }));
  if (state.thread_index() != 0) return;
  percentileCounters(state, g_posts.all(state.threads()));
  tovane::MainQueue::instance().sync([] {});
}
BENCHMARK(BM_MainQueuePostFromHostThreads)
    ->Threads(1)
    ->Threads(kHostThreads)
    ->Iterations(kClicksPerThread)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
