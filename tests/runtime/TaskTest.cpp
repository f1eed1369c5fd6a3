#include <gtest/gtest.h>
#include <tovane/Completion.h>
#include <tovane/Engine.h>
#include <tovane/Task.h>

#include <stdexcept>

namespace {

using tovane::Task;

// An operation that suspends until the test releases it, resuming on the loop.
struct Gate {
  std::optional<tovane::Resolver<int>> resolver;
  auto wait() {
    return tovane::waitFor<int>([this](tovane::Resolver<int> r) { resolver = r; });
  }
};

Task<> neverWaits(std::vector<std::string>& log) {
  log.push_back("ran");
  co_return;
}

Task<int> waitsOnce(std::vector<std::string>& log, Gate& gate) {
  log.push_back("before wait");
  int v = co_await gate.wait();
  log.push_back("after wait " + std::to_string(v));
  co_return v * 2;
}

Task<> failsAfterWait(Gate& gate) {
  co_await gate.wait();
  throw std::runtime_error("boom");
}

TEST(TaskTest, StartedWithoutWaitingRunsUpToItsFirstWaitBeforeTheCallerGoesOn) {
  tovane::Engine engine({.entryPoint = [] {}});
  std::vector<std::string> log;
  Gate gate;
  engine.runSync([&] {
    tovane::spawn(neverWaits(log));
    log.push_back("caller");
    tovane::spawn(waitsOnce(log, gate));
    log.push_back("caller again");
  });
  EXPECT_EQ(log, (std::vector<std::string>{"ran", "caller", "before wait", "caller again"}));
  engine.runSync([&] { gate.resolver->resolve(21); });
  engine.runSync([] {});
  EXPECT_EQ(log.back(), "after wait 21");
}

TEST(TaskTest, AwaitingYieldsTheValueOrRethrowsTheFailure) {
  tovane::Engine engine({.entryPoint = [] {}});
  Gate first;
  Gate second;
  std::vector<std::string> log;
  std::optional<int> value;
  std::string failure;
  auto outer = [&]() -> Task<> {
    value = co_await waitsOnce(log, first);
    try {
      co_await failsAfterWait(second);
    } catch (const std::runtime_error& e) {
      failure = e.what();
    }
  };
  engine.runSync([&] { tovane::spawn(outer()); });
  engine.runSync([&] { first.resolver->resolve(4); });
  engine.runSync([] {});
  EXPECT_EQ(value, 8);
  engine.runSync([&] { second.resolver->resolve(0); });
  engine.runSync([] {});
  EXPECT_EQ(failure, "boom");
}

TEST(TaskTest, AFailureOfADetachedOperationEndsThatOperationOnly) {
  tovane::Engine engine({.entryPoint = [] {}});
  Gate gate;
  bool loopAlive = false;
  engine.runSync([&] { tovane::spawn(failsAfterWait(gate)); });
  engine.runSync([&] { gate.resolver->resolve(1); });
  engine.runSync([&] { loopAlive = true; });
  EXPECT_TRUE(loopAlive);
}

TEST(TaskTest, HoldingKeepsTheObjectAliveUntilTheOperationEnds) {
  tovane::Engine engine({.entryPoint = [] {}});
  Gate gate;
  std::weak_ptr<int> watch;
  engine.runSync([&] {
    auto object = std::make_shared<int>(7);
    watch = object;
    auto op = [](Gate& g) -> Task<> { co_await g.wait(); };
    tovane::spawn(tovane::holding(object, op(gate)));
  });
  EXPECT_FALSE(watch.expired());
  engine.runSync([&] { gate.resolver->resolve(0); });
  engine.runSync([] {});
  EXPECT_TRUE(watch.expired());
}

TEST(TaskTest, AnAbandonedResolverFailsTheWaitInsteadOfHangingIt) {
  tovane::Engine engine({.entryPoint = [] {}});
  Gate gate;
  std::string failure;
  auto op = [&]() -> Task<> {
    try {
      co_await gate.wait();
    } catch (const std::runtime_error& e) {
      failure = e.what();
    }
  };
  engine.runSync([&] { tovane::spawn(op()); });
  engine.runSync([&] { gate.resolver.reset(); });
  engine.runSync([] {});
  EXPECT_EQ(failure, "abandoned");
}

}  // namespace
