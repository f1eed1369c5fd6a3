/*
 * Drives the ZarnFeatures calls through a KitRun, which supplies a server, a platform and a
 * recording callback, and checks what reaches each of them. Every test starts the kit first and
 * waits for the initial configuration; that is callback 0, so later events are awaited from index
 * 1 on. The pause and resume tests use a platform whose suites lie in a temporary directory, and
 * play the other game of the group by opening the same directory with their own store.
 */
#include <Zarn/ZarnFeatures.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <boost/json/serialize.hpp>
#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

#include "bridge/support/KitRun.h"
#include "bridge/support/SqliteSuitesPlatform.h"
#include "platform/SqliteSuiteStore.h"
#include "platform/SuiteFileName.h"
#include "support/TempDir.h"

namespace zarn::test {
namespace {

TEST(ZarnFeaturesKitTest, StartDeliversTypedConfigurationToOnInitialized) {
  KitRun kit;
  kit.startAndWaitForInitialized();
  const auto first = kit.callback().calls().front().data;
  ASSERT_TRUE(first.contains("xpromoId")) << boost::json::serialize(first);
  EXPECT_TRUE(first.at("xpromoId").is_string());
  // Game 101 is listed under both placements with different rewards, 100 coins here and 200 under
  // "home", so a lookup that ignored the placement would fail one of the checks.
  const auto harbor = KitRun::entry(first, "default", 101);
  EXPECT_EQ(harbor.at("d"), "Harbor Tales");
  EXPECT_EQ(harbor.at("re"), "100 coins");
  EXPECT_EQ(harbor.at("custom").as_object(), (boost::json::object{{"badge", "new"}}));
  EXPECT_EQ(harbor.at("status"), 0);
  EXPECT_EQ(KitRun::entry(first, "home", 101).at("re"), "200 coins");
}

}  // namespace
}  // namespace zarn::test

namespace zarn::test {
namespace {

// Waits for the `index`th callback (0-based) and gives it.
RecordingCallback::Call waitForCall(KitRun& kit, std::size_t index) {
  // Waits for a count, hence index + 1. This is EXPECT because ASSERT cannot be used in a function
  // that returns a value; after a time-out the caller gets an empty Call, not a read past the end.
  EXPECT_TRUE(kit.callback().waitForCalls(index + 1)) << "callback " << index << " never came";
  const auto calls = kit.callback().calls();
  return index < calls.size() ? calls[index] : RecordingCallback::Call{};
}

TEST(ZarnFeaturesKitTest, ViewHitsTheEnrichedViewLinkAndUpdatesTheHost) {
  KitRun kit;
  kit.startAndWaitForInitialized();
  ZarnFeatures::viewHandle(101, "default");
  EXPECT_TRUE(kit.server().waitForCount("/track/view", 1));
  const auto targets = kit.server().targets();
  // Looks for the target anywhere in the list, so other requests the server received do not
  // matter.
  EXPECT_NE(std::find(targets.begin(), targets.end(), "/track/view?game=101&c=wall-default"),
            targets.end());
  EXPECT_EQ(waitForCall(kit, 1).operation, "onDataLoaded");
}

TEST(ZarnFeaturesKitTest, ClickOpensTheEnrichedLinkAndStartsTheQuest) {
  KitRun kit;
  kit.startAndWaitForInitialized();
  ZarnFeatures::clickHandle(101, "home");
  const auto update = waitForCall(kit, 1);
  EXPECT_EQ(update.operation, "onDataLoaded");
  EXPECT_EQ(KitRun::entry(update.data, "home", 101).at("status"), 1);
  EXPECT_EQ(kit.platform().openedUrls(),
            std::vector<std::string>{kit.server().url("/track/click?game=101&c=wall-home")});
}

TEST(ZarnFeaturesKitTest, ClickOnAnInstalledGameLaunchesItByItsScheme) {
  KitRun kit;
  kit.platform().addOpenableScheme("harbortales");
  kit.startAndWaitForInitialized();
  ZarnFeatures::clickHandle(101, "default");
  // The content of the update is not needed; the wait lets the click go through before the opened
  // URLs are read.
  waitForCall(kit, 1);
  EXPECT_EQ(kit.platform().openedUrls(), std::vector<std::string>{"harbortales:"});
}

TEST(ZarnFeaturesKitTest, PauseStoresThisGamesSharedEntryInTheSuite) {
  // Declared before the kit so that it is destroyed after it: the directory outlives whatever the
  // kit still has open there.
  TempDir appGroup;
  KitRun kit(std::make_shared<SqliteSuitesPlatform>(appGroup.path()));
  kit.startAndWaitForInitialized();
  ZarnFeatures::clickHandle(101, "default");
  // The quest must have started before the pause, or the stored progress could lack q-101.
  waitForCall(kit, 1);
  ZarnFeatures::onAppPause();
  // Read as another game of the group would: from the suite's database file.
  const SqliteSuiteStore suites(appGroup.path());
  std::optional<boost::json::value> entry;
  // No callback announces the write, so the store is polled, for about five seconds at most (500
  // tries, 10 ms apart).
  for (int i = 0; i < 500 && !entry; ++i) {
    entry = suites.read(KitRun::kSuite, "kv_xpromo_shared_42");
    if (!entry) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(entry && entry->is_object()) << "no Shared entry was written";
  EXPECT_TRUE(
      std::filesystem::is_regular_file(appGroup.path() / *SuiteFileName::forSuite(KitRun::kSuite)));
  EXPECT_EQ(entry->at("lastUpdate"), "1700000000");
  EXPECT_NE(entry->at("allGamesData").as_string().find("42"), std::string::npos);
  // The started quest travels in this game's Progress string.
  EXPECT_NE(entry->at("crossGameProgress").as_string().find("q-101"), std::string::npos)
      << boost::json::serialize(*entry);
}

TEST(ZarnFeaturesKitTest, ResumeReadsTheNewestEntryAndAClaimSettlesTheCompletedQuest) {
  TempDir appGroup;
  KitRun kit(std::make_shared<SqliteSuitesPlatform>(appGroup.path()));
  kit.startAndWaitForInitialized();
  ZarnFeatures::clickHandle(101, "default");
  ASSERT_EQ(KitRun::entry(waitForCall(kit, 1).data, "default", 101).at("status"), 1);

  // Game 101 ran and completed the quest this game started.
  SqliteSuiteStore(appGroup.path())
      .write(KitRun::kSuite, "kv_xpromo_shared_101",
             boost::json::object{{"allGamesData", ""},
                                 {"lastUpdate", "1800000000"},
                                 {"crossGameProgress", "q-101~2~42~default^"}});
  // The entry of game 101 has to be stored before this call, because the resume is what picks it
  // up.
  ZarnFeatures::onAppResume();
  // Callbacks 0 and 1 are the start and the click.
  std::size_t next = 2;
  bool completed = false;
  // The notice may come after other updates, so up to four callbacks are looked at. The increment
  // also runs after a match: a notice at 3 leaves next at 4, where the claim loop goes on.
  for (; next < 6 && !completed; ++next) {
    const auto call = waitForCall(kit, next);
    if (call.operation == "onComplete") {
      completed = true;
      EXPECT_EQ(call.data.at("gameId"), 101);
    }
  }
  ASSERT_TRUE(completed) << "no completion notice reached the host";

  ZarnFeatures::updateClaimed(101, "default");
  bool claimed = false;
  for (; next < 10 && !claimed; ++next) {
    const auto call = waitForCall(kit, next);
    // Updates that still show an earlier status are passed over; the operation is tested first
    // because only onDataLoaded data is searched for the entry.
    claimed = call.operation == "onDataLoaded" &&
              KitRun::entry(call.data, "default", 101).at("status") == 3;
  }
  EXPECT_TRUE(claimed) << "the claim never reached the host";
}

}  // namespace
}  // namespace zarn::test
