// A game that drains the main queue from its own loop: host calls only post and return,
// nothing reaches the engine until the game drains, and every callback runs inside the
// game's drain on the game's thread.

#include <Zarn/ZarnFeatures.h>
#include <gtest/gtest.h>
#include <tovane/MainQueue.h>

#include <boost/json/parse.hpp>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bridge/support/FakeZarnPlatform.h"
#include "bridge/support/RecordingCallback.h"
#include "bridge/support/StandInEngines.h"

namespace zarn::test {
namespace {

// Records, beside each call, the thread it ran on.
class ThreadRecordingCallback : public RecordingCallback {
 public:
  void onInitialized(std::shared_ptr<ZarnFeaturesData> data) override {
    note();
    RecordingCallback::onInitialized(std::move(data));
  }
  void onDataLoaded(std::shared_ptr<ZarnFeaturesData> data) override {
    note();
    RecordingCallback::onDataLoaded(std::move(data));
  }
  void onComplete(std::shared_ptr<ZarnCompletionData> data) override {
    note();
    RecordingCallback::onComplete(std::move(data));
  }
  std::vector<std::thread::id> threads() const {
    std::lock_guard lock(mutex_);
    return threads_;
  }

 private:
  void note() {
    std::lock_guard lock(mutex_);
    threads_.push_back(std::this_thread::get_id());
  }
  mutable std::mutex mutex_;
  std::vector<std::thread::id> threads_;
};

// Drains on this thread until `work` is done, as a game loop would once per frame.
template <class T>
void drainUntil(std::future<T>& work) {
  while (work.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
    tovane::MainQueue::instance().drain();
}

// Runs `calls` on a thread of the host's and expects them back without any drain.
template <class Calls>
void expectReturnUndrained(Calls calls) {
  auto returned = std::async(std::launch::async, std::move(calls));
  if (returned.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    ADD_FAILURE() << "a host call waited for the main queue";
    drainUntil(returned);
  }
}

TEST(ZarnFeaturesDrainedQueueTest, HostCallsOnlyPostAndCallbacksRunInTheGamesDrain) {
  tovane::MainQueue::setMode(tovane::MainQueue::Mode::drainedByHost);
  auto platform = std::make_shared<FakeZarnPlatform>();
  ZarnPlatform::setCurrent(platform);
  StandInEngines engines;
  auto callback = std::make_shared<ThreadRecordingCallback>();
  tovane::MainQueue& queue = tovane::MainQueue::instance();

  expectReturnUndrained([&] { ZarnFeatures::init(42, 7, 100, "staging", callback); });
  ASSERT_TRUE(engines.waitForStarted(1));
  EXPECT_TRUE(engines.requests(0).empty()) << "the request was sent before the game drained";
  queue.drain();
  ASSERT_TRUE(engines.waitForRequests(0, 1));

  // The engine's first configuration is answered, and reaches the host, inside a drain.
  auto answered = std::async(std::launch::async, [&] {
    return engines.call(0, "adwall",
                        boost::json::object{{"method", "onInitialized"}, {"args", "{}"}});
  });
  drainUntil(answered);
  EXPECT_EQ(answered.get().kind, StandInEngines::Answer::Kind::success);
  EXPECT_EQ(callback->operations(), std::vector<std::string>{"onInitialized"});
  EXPECT_EQ(callback->threads(), std::vector<std::thread::id>{std::this_thread::get_id()});

  // Host calls return while the queue waits undrained.
  expectReturnUndrained([] {
    ZarnFeatures::viewHandle(101, "default");
    ZarnFeatures::clickHandle(101, "default");
    ZarnFeatures::updateClaimed(101, "default");
    ZarnFeatures::onAppPause();
    ZarnFeatures::onAppResume();
  });
  EXPECT_EQ(engines.requests(0).size(), 1u) << "a host call reached the engine undrained";
  queue.drain();
  ASSERT_TRUE(engines.waitForRequests(0, 6));
  std::vector<std::string> actions;
  for (const auto& text : engines.requests(0))
    actions.emplace_back(boost::json::parse(text).at("action").as_string());
  EXPECT_EQ(actions, (std::vector<std::string>{"initialize", "viewHandle", "clickHandle",
                                               "acknowledgeClaim", "appPause", "appResume"}));
  ZarnPlatform::setCurrent(nullptr);
}

}  // namespace
}  // namespace zarn::test
