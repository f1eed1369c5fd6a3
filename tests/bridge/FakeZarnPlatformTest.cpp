/*
 * Pins down how the scripted platform double behaves, so that other tests can rely on it. One test
 * installs it as the process-wide platform and removes it again; the others use a local object.
 * They cover scripted answers, recorded calls, failing writes and use from several threads.
 */
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "bridge/support/FakeZarnPlatform.h"

namespace zarn::test {
namespace {

TEST(FakeZarnPlatformTest, InstalledFakeAnswersAsScripted) {
  auto fake = std::make_shared<FakeZarnPlatform>();
  ZarnPlatform::setCurrent(fake);
  ZarnPlatform& platform = ZarnPlatform::current();
  EXPECT_EQ(&platform, fake.get());

  fake->setOpenableSchemes({"Game7"});
  // The scheme matches without regard to case, on both the scripted and the asked side.
  EXPECT_TRUE(platform.canOpenUrl("GAME7://"));
  EXPECT_FALSE(platform.canOpenUrl("game8://"));
  EXPECT_FALSE(platform.canOpenUrl("no-scheme"));

  platform.openUrl("https://a.example/x");
  platform.log("one line");
  EXPECT_EQ(fake->openedUrls(), std::vector<std::string>{"https://a.example/x"});
  EXPECT_TRUE(fake->logged("one"));

  EXPECT_EQ(platform.randomUuid(), "00000000-0000-4000-8000-000000000001");
  EXPECT_EQ(platform.randomUuid(), "00000000-0000-4000-8000-000000000002");

  // Above the 32-bit range, so a narrowed clock value would show up.
  fake->setNowSeconds(5'000'000'000);
  fake->advanceSeconds(2);
  EXPECT_EQ(platform.nowSeconds(), 5'000'000'002);

  // Null brings back the default platform, so later tests do not see this fake.
  ZarnPlatform::setCurrent(nullptr);
  EXPECT_EQ(&ZarnPlatform::current(), &ZarnPlatform::Default());
}

TEST(FakeZarnPlatformTest, VendorIdentifierStates) {
  FakeZarnPlatform fake;
  fake.setVendorIdentifier("ABC");
  EXPECT_TRUE(fake.offersVendorIdentifier());
  EXPECT_EQ(fake.vendorIdentifier(), "ABC");
  // Offered but without a value now; this differs from kNotOffered just in offersVendorIdentifier.
  fake.setVendorIdentifierState(FakeZarnPlatform::VendorIdentifier::kNoneAtTheMoment);
  EXPECT_TRUE(fake.offersVendorIdentifier());
  EXPECT_EQ(fake.vendorIdentifier(), std::nullopt);
  fake.setVendorIdentifierState(FakeZarnPlatform::VendorIdentifier::kNotOffered);
  EXPECT_FALSE(fake.offersVendorIdentifier());
  EXPECT_EQ(fake.vendorIdentifier(), std::nullopt);
}

TEST(FakeZarnPlatformTest, SuitesKeepWhatWasWrittenAndScriptedFailuresStoreNothing) {
  FakeZarnPlatform fake;
  EXPECT_EQ(fake.suiteValue("group", "k"), std::nullopt);
  fake.setSuiteValue("group", "k", boost::json::value{1});
  EXPECT_EQ(fake.suiteValue("group", "k"), boost::json::value{1});
  fake.failSuiteWrites(true);
  EXPECT_THROW(fake.setSuiteValue("group", "k", boost::json::value{2}), std::runtime_error);
  EXPECT_EQ(fake.suiteValue("group", "k"), boost::json::value{1});
  // The refused write neither replaces the stored 1 nor adds to the count.
  EXPECT_EQ(fake.suiteWriteCount(), 1u);
}

TEST(FakeZarnPlatformTest, CallsFromManyThreadsAreAllRecorded) {
  FakeZarnPlatform fake;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&fake, t] {
      for (int i = 0; i < 100; ++i) {
        fake.log("line");
        fake.openUrl("x:y");
        // Each thread writes its own key, so 400 writes leave four keys.
        fake.setSuiteValue("s", std::to_string(t), boost::json::value{i});
        (void)fake.randomUuid();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(fake.logLines().size(), 400u);
  EXPECT_EQ(fake.openedUrls().size(), 400u);
  EXPECT_EQ(fake.suite("s").size(), 4u);
  // The threads drew 400 identifiers, which is 190 in hexadecimal, so the next ends in 191. A lost
  // increment would give a lower number.
  EXPECT_EQ(fake.randomUuid(), "00000000-0000-4000-8000-000000000191");
}

}  // namespace
}  // namespace zarn::test
