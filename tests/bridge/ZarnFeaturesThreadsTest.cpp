// Host calls from several threads while the engine delivers configurations: the bridge's
// start-up state is read on the host threads and written on the main queue. Meant to run
// under ThreadSanitizer as well.

#include <Zarn/ZarnFeatures.h>
#include <gtest/gtest.h>

#include <atomic>
#include <boost/json/parse.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bridge/support/FakeZarnPlatform.h"
#include "bridge/support/KitRun.h"
#include "bridge/support/RecordingCallback.h"
#include "bridge/support/SettleSharedStore.h"
#include "bridge/support/StandInEngines.h"

namespace zarn::test {
namespace {

constexpr int kHostThreads = 4;

void hostEvents(int thread, int rounds) {
  for (int i = 0; i < rounds; ++i) {
    switch ((thread + i) % 5) {
      case 0:
        ZarnFeatures::viewHandle(101, "default");
        break;
      case 1:
        ZarnFeatures::clickHandle(102, "default");
        break;
      case 2:
        ZarnFeatures::updateClaimed(101, "home");
        break;
      case 3:
        ZarnFeatures::onAppPause();
        break;
      default:
        ZarnFeatures::onAppResume();
        break;
    }
  }
}

TEST(ZarnFeaturesThreadsTest, HostCallsOverlapConfigurationsAndRestarts) {
  auto platform = std::make_shared<FakeZarnPlatform>();
  ZarnPlatform::setCurrent(platform);
  StandInEngines engines;
  auto first = std::make_shared<RecordingCallback>();
  ZarnFeatures::init(42, 7, 100, "staging", first);
  ASSERT_TRUE(engines.waitForRequests(0, 1));
  engines.call(0, "adwall", boost::json::object{{"method", "onInitialized"}, {"args", "{}"}});
  ASSERT_EQ(first->operations(), std::vector<std::string>{"onInitialized"});

  std::atomic<bool> stop{false};
  // The engine side: configurations, completions and shared-data calls, one after another.
  std::thread engine([&] {
    const boost::json::value calls[] = {
        boost::json::object{{"method", "onInitialized"}, {"args", R"({"xpromoId":"X"})"}},
        boost::json::object{{"method", "onDataUpdate"}, {"args", R"({"xpromoId":"Y"})"}},
        boost::json::object{{"method", "completeNotify"}, {"args", R"({"gameId":101})"}},
        boost::json::object{{"method", "fetchDeviceData"},
                            {"args", R"({"nativeInfo":{"42":{"sharingKey":"g"}}})"}},
        boost::json::object{
            {"method", "shareDataBetweenGames"},
            {"args", R"({"allGamesData":"A","crossGameProgress":"P","sharingKey":"g"})"}},
    };
    for (int i = 0; !stop.load() || i < 10; ++i) engines.call(0, "adwall", calls[i % 5]);
  });
  std::vector<std::thread> hosts;
  for (int t = 0; t < kHostThreads; ++t) {
    hosts.emplace_back([t] {
      hostEvents(t, 200);
      // One thread restarts the kit while the others go on.
      if (t == 0) ZarnFeatures::init(43, 7, 100, "staging", std::make_shared<RecordingCallback>());
      hostEvents(t, 200);
    });
  }
  for (auto& h : hosts) h.join();
  stop.store(true);
  engine.join();

  // Every request that reached the engine is whole and one the host calls send.
  const std::set<std::string> known{"initialize",       "viewHandle", "clickHandle",
                                    "acknowledgeClaim", "appPause",   "appResume",
                                    "processSharedData"};
  for (const auto& text : engines.requests(0)) {
    const auto request = boost::json::parse(text);
    EXPECT_TRUE(known.count(std::string(request.at("action").as_string()))) << text;
  }
  settleSharedStore();
  const auto suite = platform->suite("g");
  for (const auto& [key, entry] : suite)
    EXPECT_TRUE(key == "kv_xpromo_shared_42" || key == "kv_xpromo_shared_43") << key;
  ZarnPlatform::setCurrent(nullptr);
}

TEST(ZarnFeaturesThreadsTest, HostCallsFromFourThreadsAgainstTheRealEngine) {
  KitRun kit;
  kit.startAndWaitForInitialized();
  std::vector<std::thread> hosts;
  for (int t = 0; t < kHostThreads; ++t) hosts.emplace_back([t] { hostEvents(t, 25); });
  for (auto& h : hosts) h.join();
  // The engine answers each event with an update; wait until some have come back.
  EXPECT_TRUE(kit.callback().waitForCalls(10));
  for (const auto& call : kit.callback().calls()) EXPECT_NE(call.operation, "");
}

}  // namespace
}  // namespace zarn::test
