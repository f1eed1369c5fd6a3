// The main queue in its own-thread mode: order, failures, and posts that never wait for a
// busy queue. Every test runs in a process of its own, so each gets a fresh queue.
#include <gtest/gtest.h>
#include <tovane/MainQueue.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace {

using tovane::MainQueue;

// Holds the queue's thread inside an operation from construction until release() (or the
// end of the scope, so a failing test still lets the process end).
class HeldQueue {
 public:
  HeldQueue() {
    auto holding = std::make_shared<std::promise<void>>();
    auto held = holding->get_future();
    MainQueue::instance().post([holding, released = released_] {
      holding->set_value();
      released.wait();
    });
    held.wait();
  }
  ~HeldQueue() { release(); }
  void release() {
    if (!std::exchange(done_, true)) release_.set_value();
  }

 private:
  std::promise<void> release_;
  std::shared_future<void> released_ = release_.get_future().share();
  bool done_ = false;
};

TEST(MainQueueTest, PostsFromFourThreadsEachRunOnceInTheirPostersOrder) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 20000;
  std::vector<std::vector<int>> seen(kThreads);  // touched on the queue only
  // Half of the posts wait in the queue while it is held, half come while it runs.
  std::optional<HeldQueue> held(std::in_place);
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([&, t] {
      for (int i = 0; i < kPerThread / 2; ++i) {
        MainQueue::instance().post([&seen, t, i] { seen[t].push_back(i); });
      }
    });
  }
  for (auto& poster : posters) poster.join();
  held.reset();
  posters.clear();
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([&, t] {
      for (int i = kPerThread / 2; i < kPerThread; ++i) {
        MainQueue::instance().post([&seen, t, i] { seen[t].push_back(i); });
      }
    });
  }
  for (auto& poster : posters) poster.join();
  MainQueue::instance().sync([] {});
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(seen[t].size(), static_cast<std::size_t>(kPerThread)) << "poster " << t;
    for (int i = 0; i < kPerThread; ++i) ASSERT_EQ(seen[t][i], i) << "poster " << t;
  }
}

TEST(MainQueueTest, AFailingOperationEndsItselfOnly) {
  std::vector<int> ran;
  MainQueue::instance().post([&] { ran.push_back(1); });
  MainQueue::instance().post([] { throw std::runtime_error("fails"); });
  MainQueue::instance().post([&] { ran.push_back(3); });
  EXPECT_THROW(MainQueue::instance().sync([] { throw std::runtime_error("rethrown"); }),
               std::runtime_error);
  MainQueue::instance().sync([&] { ran.push_back(4); });
  EXPECT_EQ(ran, (std::vector<int>{1, 3, 4}));
}

TEST(MainQueueTest, PostsReturnWhileTheQueueIsHeldAndRunAfterIt) {
  HeldQueue held;
  std::atomic<int> ran{0};
  auto posting = std::async(std::launch::async, [&] {
    std::vector<std::thread> posters;
    for (int t = 0; t < 4; ++t) {
      posters.emplace_back([&] {
        for (int i = 0; i < 1000; ++i) MainQueue::instance().post([&] { ++ran; });
      });
    }
    for (auto& poster : posters) poster.join();
  });
  ASSERT_EQ(posting.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(ran.load(), 0);
  held.release();
  MainQueue::instance().sync([] {});
  EXPECT_EQ(ran.load(), 4000);
}

}  // namespace
