// The bridge's store thread: shares and Shared-data reads leave the main queue at once; a
// share that finds the suite locked is kept, newest first, and lands once the lock goes; a
// reply comes from one snapshot, with this game's waiting share in it.

#include <Zarn/ZarnFeatures.h>
#include <gtest/gtest.h>
#include <tovane/MainQueue.h>

#include <boost/json/parse.hpp>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "bridge/support/FakeZarnPlatform.h"
#include "bridge/support/SentRequests.h"
#include "bridge/support/SettleSharedStore.h"
#include "bridge/support/SqliteSuitesPlatform.h"
#include "bridge/support/StandInEngines.h"
#include "bridge/support/SuiteLockHolder.h"
#include "platform/SqliteSuiteStore.h"
#include "src/SharedStoreThread.h"
#include "src/ZarnCrossPromoUtil.h"
#include "support/TempDir.h"

namespace zarn::test {
namespace {

using namespace std::chrono_literals;
using boost::json::parse;
using boost::json::value;

constexpr std::string_view kKeptLine = "another process holds its lock";

// Waits (generously) until `done` holds.
template <class Done>
bool eventually(Done done, std::chrono::seconds bound = 60s) {
  const auto until = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

std::size_t countLines(const FakeZarnPlatform& platform, std::string_view fragment) {
  std::size_t count = 0;
  for (const auto& line : platform.logLines()) count += line.find(fragment) != std::string::npos;
  return count;
}

class SharedStoreThreadTest : public ::testing::Test {
 protected:
  void SetUp() override { ZarnPlatform::setCurrent(platform); }
  void TearDown() override { ZarnPlatform::setCurrent(nullptr); }

  void share(const char* allGames) {
    ZarnCrossPromoUtil::shareDataBetweenGames(42, value("g"), value(allGames), value("P"));
  }
  // The reply that a read of `list` sends.
  value reply(const char* list) {
    const auto before = sentRequests(*platform).size();
    ZarnCrossPromoUtil::gettingSharedData(list, value("g"));
    settleSharedStore();
    const auto sent = sentRequests(*platform);
    if (sent.size() != before + 1) {
      ADD_FAILURE() << "no reply sent";
      return nullptr;
    }
    return parse(sent.back().at("params").as_string());
  }

  std::shared_ptr<FakeZarnPlatform> platform = std::make_shared<FakeZarnPlatform>();
};

TEST_F(SharedStoreThreadTest, AShareThatFindsTheSuiteLockedIsKeptAndTheNewestLandsOnceTheLockGoes) {
  platform->holdSuiteLock(true);
  share("first");
  platform->advanceSeconds(5);
  share("second");
  settleSharedStore();
  EXPECT_TRUE(platform->suite("g").empty());
  // Tried again and again; one line once it has waited a few seconds.
  ASSERT_TRUE(eventually([&] { return platform->logged(kKeptLine); }));
  std::this_thread::sleep_for(SharedStoreThread::kRetryPause * 5);
  EXPECT_EQ(countLines(*platform, kKeptLine), 1u);
  EXPECT_TRUE(platform->suite("g").empty());

  platform->holdSuiteLock(false);
  ASSERT_TRUE(eventually([&] { return !platform->suite("g").empty(); }));
  settleSharedStore();
  EXPECT_EQ(
      platform->suite("g").at("kv_xpromo_shared_42"),
      parse(R"({"allGamesData":"second","lastUpdate":"1700000005","crossGameProgress":"P"})"));
  EXPECT_EQ(platform->suiteWriteCount(), 1u) << "the older share landed too";
}

// Writes held off by another process's lock never starve the replies, however many there are
// and however long each try waits for the lock.
TEST_F(SharedStoreThreadTest, RepliesGoBeforeWritesThatFoundTheirSuiteLocked) {
  platform->putSuiteValue(
      "g", "kv_xpromo_shared_101",
      {{"allGamesData", "other"}, {"lastUpdate", "1700000100"}, {"crossGameProgress", "P"}});
  platform->holdSuiteLock(true, 300ms);
  for (const char* suite : {"a", "b", "c"}) {
    ZarnCrossPromoUtil::shareDataBetweenGames(42, value(suite), value("G"), value("P"));
  }
  std::this_thread::sleep_for(1s);  // every write has been tried and found the lock held
  const auto before = sentRequests(*platform).size();
  ZarnCrossPromoUtil::gettingSharedData("101", value("g"));
  EXPECT_TRUE(eventually(
      [&] {
        tovane::MainQueue::instance().sync([] {});
        return sentRequests(*platform).size() == before + 1;
      },
      5s))
      << "no reply while the writes wait for the lock";
  platform->holdSuiteLock(false);
  settleSharedStore();
}

TEST_F(SharedStoreThreadTest, AReplyHoldsThisGamesShareThatHasNotLandedYet) {
  platform->putSuiteValue(
      "g", "kv_xpromo_shared_42",
      {{"allGamesData", "own, landed"}, {"lastUpdate", "1600000000"}, {"crossGameProgress", "P"}});
  platform->putSuiteValue(
      "g", "kv_xpromo_shared_101",
      {{"allGamesData", "other"}, {"lastUpdate", "1700000100"}, {"crossGameProgress", "P"}});
  platform->holdSuiteLock(true);
  platform->setNowSeconds(1'700'000'500);
  share("own, waiting");
  EXPECT_EQ(reply("101,42").at("allGamesData"), "own, waiting");
  platform->holdSuiteLock(false);
}

TEST_F(SharedStoreThreadTest, ASuiteThatCannotBeReadRepliesNoEntryAsAWhole) {
  platform->putSuiteValue(
      "g", "kv_xpromo_shared_101",
      {{"allGamesData", "other"}, {"lastUpdate", "1700000100"}, {"crossGameProgress", "P"}});
  platform->failSuiteReads(true);
  const value none =
      parse(R"({"allGamesData":"","crossGameProgress":"","game_id":0,"last_update":0})");
  EXPECT_EQ(reply("101"), none);
  // Not even this game's waiting share is taken from a suite that cannot be read.
  platform->holdSuiteLock(true);
  share("own, waiting");
  EXPECT_EQ(reply("101,42"), none);
  platform->holdSuiteLock(false);
}

TEST_F(SharedStoreThreadTest, RepliesFollowTheOrderOfTheReads) {
  for (int i = 1; i <= 20; ++i) {
    platform->putSuiteValue("g", "kv_xpromo_shared_" + std::to_string(i),
                            {{"allGamesData", std::to_string(i)},
                             {"lastUpdate", "1700000000"},
                             {"crossGameProgress", "P"}});
  }
  for (int i = 1; i <= 20; ++i) {
    const std::string list = std::to_string(i);
    ZarnCrossPromoUtil::gettingSharedData(list, value(i % 2 ? "g" : ""));
  }
  settleSharedStore();
  const auto sent = sentRequests(*platform);
  ASSERT_EQ(sent.size(), 20u);
  for (int i = 1; i <= 20; ++i) {
    EXPECT_EQ(parse(sent[i - 1].at("params").as_string()).at("allGamesData"),
              value(i % 2 ? std::to_string(i) : ""))
        << i;
  }
}

// With the device's real suites: another game process holds the lock for longer than the
// busy time-out.
TEST(SharedStoreLockedSuiteTest, AShareHeldOffPastTheBusyTimeOutLandsOnceTheLockGoes) {
  TempDir appGroup;
  auto platform = std::make_shared<SqliteSuitesPlatform>(appGroup.path(), 300ms);
  ZarnPlatform::setCurrent(platform);
  SuiteLockHolder holder(appGroup.path(), "g", 4);
  ZarnCrossPromoUtil::shareDataBetweenGames(42, value("g"), value("A"), value("P"));
  settleSharedStore();
  const SqliteSuiteStore suites(appGroup.path());
  EXPECT_TRUE(holder.holding());
  EXPECT_EQ(suites.read("g", "kv_xpromo_shared_42"), std::nullopt);

  holder.waitUntilReleased();
  ASSERT_TRUE(eventually([&] { return suites.read("g", "kv_xpromo_shared_42").has_value(); }))
      << "the share was dropped";
  EXPECT_EQ(suites.read("g", "kv_xpromo_shared_42")->at("allGamesData"), "A");
  EXPECT_EQ(countLines(*platform, kKeptLine), 1u);
  ZarnPlatform::setCurrent(nullptr);
}

// Drains on this thread until `work` is done, as a game loop would once per frame.
template <class T>
void drainUntil(std::future<T>& work) {
  while (work.wait_for(1ms) != std::future_status::ready) tovane::MainQueue::instance().drain();
}

// A game that drains the main queue from its own loop: while another process holds the
// suite's lock (for less than the busy time-out, so that a drain that waited on it would
// return only after the lock went), the engine's share and fetch are answered in drains
// that return at once; the reply and the write follow once the lock goes.
TEST(SharedStoreDrainedQueueTest, DrainsReturnWhileAnotherProcessHoldsTheSuitesLock) {
  tovane::MainQueue::setMode(tovane::MainQueue::Mode::drainedByHost);
  TempDir appGroup;
  SqliteSuiteStore(appGroup.path())
      .write(
          "g", "kv_xpromo_shared_101",
          boost::json::object{
              {"allGamesData", "other"}, {"lastUpdate", "1800000000"}, {"crossGameProgress", "P"}});
  auto platform = std::make_shared<SqliteSuitesPlatform>(appGroup.path());
  ZarnPlatform::setCurrent(platform);
  StandInEngines engines;
  ZarnFeatures::init(42, 7, 100, "staging", nullptr);
  tovane::MainQueue& queue = tovane::MainQueue::instance();
  queue.drain();
  ASSERT_TRUE(engines.waitForRequests(0, 1));

  static_assert(SqliteSuiteStore::kBusyTimeout > 8s);
  SuiteLockHolder holder(appGroup.path(), "g", 8);
  auto call = [&](const char* method, const char* args) {
    auto answered = std::async(std::launch::async, [&engines, method, args] {
      return engines.call(0, "adwall", boost::json::object{{"method", method}, {"args", args}});
    });
    drainUntil(answered);
    return answered.get().kind;
  };
  EXPECT_EQ(call("shareDataBetweenGames",
                 R"({"allGamesData":"A","crossGameProgress":"P","sharingKey":"g"})"),
            StandInEngines::Answer::Kind::success);
  EXPECT_EQ(call("fetchDeviceData",
                 R"({"nativeInfo":{"101":{"sharingKey":"g"},"42":{"sharingKey":"g"}}})"),
            StandInEngines::Answer::Kind::success);
  EXPECT_TRUE(holder.holding()) << "a drain waited for the suite's lock";

  // The reply follows the answer, and the share lands, once the lock has gone.
  const auto until = std::chrono::steady_clock::now() + 60s;
  while (engines.requests(0).size() < 2 && std::chrono::steady_clock::now() < until) {
    queue.drain();
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_EQ(engines.requests(0).size(), 2u) << "no Shared-data reply";
  const auto request = parse(engines.requests(0)[1]);
  EXPECT_EQ(request.at("action"), "processSharedData");
  EXPECT_EQ(parse(request.at("params").as_string()).at("game_id"), 101);
  const auto events = engines.loopEvents();
  const auto answer = std::find(events.begin(), events.end(), "answer:fetchDeviceData");
  EXPECT_NE(std::find(answer, events.end(), "request:processSharedData"), events.end());
  holder.waitUntilReleased();
  const SqliteSuiteStore suites(appGroup.path());
  EXPECT_TRUE(eventually([&] { return suites.read("g", "kv_xpromo_shared_42").has_value(); }));
  ZarnPlatform::setCurrent(nullptr);
}

}  // namespace
}  // namespace zarn::test
