#include <gtest/gtest.h>
#include <tovane/Binding.h>
#include <tovane/Completion.h>
#include <tovane/Engine.h>
#include <tovane/MainQueue.h>
#include <tovane/MethodChannel.h>
#include <tovane/StringMessageChannel.h>
#include <tovane/Task.h>
#include <tovane/Timer.h>
#include <tovane/ViewController.h>

#include <atomic>
#include <boost/json/serialize.hpp>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

struct Counter {
  int value = 0;
};

TEST(EngineTest, EachEngineHasItsOwnObjects) {
  tovane::Engine first({.entryPoint = [] {}});
  tovane::Engine second({.entryPoint = [] {}});
  first.runSync([] { tovane::Engine::current().local<Counter>().value = 5; });
  int seen = -1;
  second.runSync([&] { seen = tovane::Engine::current().local<Counter>().value; });
  EXPECT_EQ(seen, 0);
  first.runSync([&] { seen = tovane::Engine::current().local<Counter>().value; });
  EXPECT_EQ(seen, 5);
  EXPECT_THROW(tovane::Engine::current(), std::logic_error);
}

TEST(EngineTest, MessagesBeforeTheHandlerAreHeldAndDeliveredInOrder) {
  auto engine = std::make_shared<tovane::Engine>(tovane::EngineOptions{.entryPoint = [] {}});
  tovane::ViewController view(engine);
  tovane::StringMessageChannel platform(view.messenger(), "chan");
  std::vector<std::string> received;
  std::promise<std::optional<std::string>> lastReply;
  for (int i = 0; i < 3; ++i) platform.send("m" + std::to_string(i));
  platform.send("m3", [&](std::optional<std::string> r) { lastReply.set_value(r); });
  engine->runSync([] {});  // all four are held by now
  engine->runSync([&] {
    tovane::StringMessageChannel(tovane::Engine::current().messenger(), "chan")
        .setMessageHandler([&](std::optional<std::string> m) {
          received.push_back(m.value_or("null"));
          return std::optional<std::string>("ack " + m.value_or(""));
        });
  });
  platform.send("m4");
  EXPECT_EQ(lastReply.get_future().get(), "ack m3");
  engine->runSync([] {});
  EXPECT_EQ(received, (std::vector<std::string>{"m0", "m1", "m2", "m3", "m4"}));
}

TEST(EngineTest, EveryMessageIsAnsweredThoseWithoutTextAsNull) {
  auto engine = std::make_shared<tovane::Engine>(tovane::EngineOptions{.entryPoint = [] {}});
  tovane::ViewController view(engine);
  tovane::StringMessageChannel platform(view.messenger(), "chan");
  std::vector<std::string> received;
  engine->runSync([&] {
    tovane::StringMessageChannel(tovane::Engine::current().messenger(), "chan")
        .setMessageHandler([&](std::optional<std::string> m) {
          received.push_back(m.value_or("null"));
          return std::optional<std::string>("ack");
        });
  });
  const std::vector<std::optional<std::string>> messages = {
      "text", std::nullopt, std::string("\xFF\xFE"), std::string("ok\xC3\x28"), "caf\xC3\xA9"};
  for (const auto& message : messages) {
    std::promise<std::optional<std::string>> reply;
    platform.send(message, [&](std::optional<std::string> r) { reply.set_value(r); });
    EXPECT_EQ(reply.get_future().get(), std::optional<std::string>("ack"));
  }
  EXPECT_EQ(received, (std::vector<std::string>{"text", "null", "null", "null", "caf\xC3\xA9"}));
}

tovane::Task<> invokeAndReport(std::string channel, std::promise<std::string>* outcome) {
  tovane::MethodChannel ch(tovane::Engine::current().messenger(), channel);
  std::string report;
  try {
    boost::json::object args;
    args["method"] = "x";
    auto v = co_await ch.invokeMethod("adwall", std::move(args));
    report = "ok " + boost::json::serialize(v);
  } catch (const tovane::PlatformError& e) {
    report = std::string("error ") + e.what();
  } catch (const tovane::NotImplementedError& e) {
    report = std::string("missing ") + e.what();
  }
  outcome->set_value(report);
}

// Calls "adwall" on `channel` from the engine and reports what came back.
std::string callFromEngine(tovane::Engine& engine, const std::string& channel) {
  std::promise<std::string> outcome;
  engine.post([&] { tovane::spawn(invokeAndReport(channel, &outcome)); });
  return outcome.get_future().get();
}

TEST(EngineTest, MethodCallsReachThePlatformHandlerOnTheMainQueue) {
  auto engine = std::make_shared<tovane::Engine>(tovane::EngineOptions{.entryPoint = [] {}});
  tovane::ViewController view(engine);
  tovane::MethodChannel platform(view.messenger(), "m");
  std::atomic<bool> onMainQueue{false};
  platform.setMethodCallHandler([&](const tovane::MethodCall& call, tovane::MethodResult result) {
    onMainQueue = tovane::MainQueue::instance().isCurrent();
    if (call.arguments.as_object().at("method") == "x") result.success("pong");
  });
  EXPECT_EQ(callFromEngine(*engine, "m"), R"(ok "pong")");
  EXPECT_TRUE(onMainQueue);

  platform.setMethodCallHandler([](const tovane::MethodCall&, tovane::MethodResult result) {
    result.error("E1", "bad thing", 3);
  });
  EXPECT_EQ(callFromEngine(*engine, "m"), "error PlatformException(E1, bad thing, 3)");

  // Dropped without an answer: not implemented, never a hang.
  platform.setMethodCallHandler([](const tovane::MethodCall&, tovane::MethodResult) {});
  EXPECT_EQ(callFromEngine(*engine, "m").rfind("missing ", 0), 0u);

  EXPECT_EQ(callFromEngine(*engine, "no-such-channel"),
            "missing MissingPluginException(No implementation found for method adwall on channel "
            "no-such-channel)");
}

TEST(EngineTest, StoppingWithAnUnansweredCallDoesNotHang) {
  auto engine = std::make_shared<tovane::Engine>(tovane::EngineOptions{.entryPoint = [] {}});
  tovane::ViewController view(engine);
  tovane::MethodChannel platform(view.messenger(), "m");
  std::promise<void> arrived;
  std::vector<tovane::MethodResult> kept;  // held on the main queue, never answered
  platform.setMethodCallHandler([&](const tovane::MethodCall&, tovane::MethodResult result) {
    kept.push_back(result);
    arrived.set_value();
  });
  std::promise<std::string> outcome;
  engine->post([&] { tovane::spawn(invokeAndReport("m", &outcome)); });
  arrived.get_future().get();
  // The view controller keeps the engine; let both go. The destructor must return.
  platform.setMethodCallHandler({});
  engine.reset();
  tovane::MainQueue::instance().sync([&] { kept.clear(); });
  // The call was ended by the stop, as "no answer".
  EXPECT_EQ(outcome.get_future().get().rfind("missing ", 0), 0u);
}

// An engine for a test of the end of a process: stopAtExit leaves it to the end, so it is
// kept reachable and never destroyed.
tovane::Engine& engineKeptToTheEnd() {
  static auto& kept = *new std::vector<std::unique_ptr<tovane::Engine>>;
  kept.push_back(std::make_unique<tovane::Engine>(tovane::EngineOptions{.entryPoint = [] {}}));
  return *kept.back();
}

// What the worker's operations did, in order.
struct WorkLog {
  std::mutex mutex;
  std::vector<std::string> done;
  void add(std::string what) {
    std::lock_guard lock(mutex);
    done.push_back(std::move(what));
  }
  std::vector<std::string> entries() {
    std::lock_guard lock(mutex);
    return done;
  }
};

// Two slow writes, the second started by the loop once the first has landed.
tovane::Task<> twoWrites(std::shared_ptr<WorkLog> log) {
  auto first = [log] {
    std::this_thread::sleep_for(100ms);
    log->add("first");
    return true;
  };
  co_await tovane::runBlocking(std::move(first));
  auto second = [log] {
    std::this_thread::sleep_for(100ms);
    log->add("second");
    return true;
  };
  co_await tovane::runBlocking(std::move(second));
}

// Waits for an outcome that never comes, like a transfer that the server never answers. Its
// resolver is kept to the end of the process. Loop thread only.
tovane::Task<> neverAnswered() {
  static auto& unanswered = *new std::vector<tovane::Resolver<bool>>;
  auto start = [](tovane::Resolver<bool> r) { unanswered.push_back(std::move(r)); };
  co_await tovane::waitFor<bool>(std::move(start));
}

TEST(EngineExitTest, FileWorkAndWhatTheLoopStartsOnItLandButNoTransferIsAwaited) {
  tovane::Engine& engine = engineKeptToTheEnd();
  auto log = std::make_shared<WorkLog>();
  engine.runSync([&] {
    tovane::spawn(neverAnswered());
    tovane::spawn(twoWrites(log));
  });
  EXPECT_TRUE(engine.stopAtExit(std::chrono::steady_clock::now() + 60s));
  EXPECT_EQ(log->entries(), (std::vector<std::string>{"first", "second"}));
  // The loop is stopped: nothing posted to it runs any more, and a second call returns.
  std::atomic<bool> ran{false};
  engine.post([&] { ran = true; });
  EXPECT_TRUE(engine.stopAtExit(std::chrono::steady_clock::now()));
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(ran.load());
}

TEST(EngineExitTest, FileWorkThatAStepStillWaitingOnTheLoopStartsLands) {
  tovane::Engine& engine = engineKeptToTheEnd();
  auto log = std::make_shared<WorkLog>();
  // The loop is busy when the exit comes; the step behind it (a save asked for just before
  // the exit) has not started its file work yet.
  engine.post([] { std::this_thread::sleep_for(100ms); });
  engine.post([log] { tovane::spawn(twoWrites(log)); });
  EXPECT_TRUE(engine.stopAtExit(std::chrono::steady_clock::now() + 60s));
  EXPECT_EQ(log->entries(), (std::vector<std::string>{"first", "second"}));
}

TEST(EngineExitTest, FileWorkThatDoesNotEndIsWaitedForOnlyUntilTheDeadline) {
  tovane::Engine& engine = engineKeptToTheEnd();
  auto release = std::make_shared<std::promise<void>>();
  engine.postBlocking([gate = release->get_future().share()] { gate.wait(); });
  EXPECT_FALSE(engine.stopAtExit(std::chrono::steady_clock::now() + 200ms));
  release->set_value();
}

TEST(EngineTest, ManualClockFiresPeriodicTicksOnTheLoopInOrder) {
  auto clock = std::make_shared<tovane::ManualTimerSource>();
  tovane::Engine engine({.entryPoint = [] {}, .timers = clock});
  std::vector<std::string> ticks;
  bool onLoop = true;
  engine.runSync([&] {
    tovane::startPeriodicTimer(60s, [&] {
      onLoop = onLoop && tovane::Engine::currentOrNull() != nullptr;
      ticks.push_back("a");
    });
    tovane::startPeriodicTimer(25s, [&] { ticks.push_back("b"); });
  });
  EXPECT_EQ(clock->advance(59s), 2u);  // b at 25 and 50
  EXPECT_EQ(clock->advance(61s), 4u);  // b at 75, 100; a at 60 and 120 ... in time order
  engine.runSync([] {});
  EXPECT_EQ(ticks, (std::vector<std::string>{"b", "b", "a", "b", "b", "a"}));
  EXPECT_TRUE(onLoop);
}

TEST(EngineTest, SteadyClockRunsOneTickAfterAStallOfTheLoopAndTheNextAPeriodLater) {
  constexpr auto kPeriod = 50ms;
  using Clock = std::chrono::steady_clock;
  std::mutex mutex;
  std::condition_variable ticked;
  std::vector<Clock::time_point> ticks;
  Clock::time_point stallEnd;
  tovane::Engine engine({.entryPoint = [] {}});
  engine.runSync([&] {
    tovane::startPeriodicTimer(kPeriod, [&] {
      std::lock_guard lock(mutex);
      ticks.push_back(Clock::now());
      ticked.notify_all();
    });
  });
  // The loop is busy for six periods.
  engine.post([&] {
    std::this_thread::sleep_for(6 * kPeriod);
    std::lock_guard lock(mutex);
    stallEnd = Clock::now();
  });
  std::unique_lock lock(mutex);
  ASSERT_TRUE(ticked.wait_for(lock, 10s, [&] { return ticks.size() >= 3; }));
  EXPECT_GE(ticks[0], stallEnd);
  // Missed ticks would run back to back, microseconds apart.
  EXPECT_GE(ticks[1] - ticks[0], kPeriod / 2);
  EXPECT_GE(ticks[2] - ticks[1], kPeriod / 2);
}

struct RecordingObserver : tovane::AppLifecycleObserver {
  std::vector<tovane::AppLifecycleState> seen;
  void didChangeAppLifecycleState(tovane::AppLifecycleState s) override { seen.push_back(s); }
};

TEST(EngineTest, LifecycleStatesReachObserversOnTheLoop) {
  tovane::Engine engine({.entryPoint = [] {}});
  RecordingObserver observer;
  engine.runSync([&] { tovane::Binding::ensureInitialized().addObserver(&observer); });
  engine.reportLifecycleState(tovane::AppLifecycleState::paused);
  engine.reportLifecycleState(tovane::AppLifecycleState::resumed);
  engine.runSync([&] { tovane::Binding::ensureInitialized().removeObserver(&observer); });
  EXPECT_EQ(observer.seen,
            (std::vector<tovane::AppLifecycleState>{tovane::AppLifecycleState::paused,
                                                    tovane::AppLifecycleState::resumed}));
}

TEST(EngineTest, RunsTheAppEntryPointByDefault) {
  tovane::Engine engine;
  EXPECT_THROW(engine.run(), std::runtime_error);  // the runtime tests link no App library
}

}  // namespace
