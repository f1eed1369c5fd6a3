#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "bridge/support/FakeZarnPlatform.h"
#include "bridge/support/StandInEngines.h"
#include "src/TovaneBridge.h"

namespace zarn::test {
namespace {

class TovaneBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override { ZarnPlatform::setCurrent(platform); }
  void TearDown() override { ZarnPlatform::setCurrent(nullptr); }

  std::shared_ptr<FakeZarnPlatform> platform = std::make_shared<FakeZarnPlatform>();
  StandInEngines engines;
};

TEST_F(TovaneBridgeTest, RequestBeforeTheChannelsExistIsLoggedAndLost) {
  TovaneBridge::sendDataToTovaneModule(R"({"action":"early"})");
  EXPECT_EQ(platform->logLines(),
            std::vector<std::string>{
                R"(Channels not yet initialized. Message not sent. - {"action":"early"})"});
  EXPECT_FALSE(TovaneBridge::initializeChannels());
  EXPECT_TRUE(platform->logged(
      "Channels being initialized before TovaneEngine, ensure TovaneBridge.initialize is called "
      "first"));
  TovaneBridge::init();
  TovaneBridge::sendDataToTovaneModule("later");
  ASSERT_TRUE(engines.waitForRequests(0, 1));
  EXPECT_EQ(engines.requests(0), std::vector<std::string>{"later"});
}

TEST_F(TovaneBridgeTest, RequestsFromOneThreadArriveInOrderAndEmptyTextsPass) {
  TovaneBridge::init();
  const std::vector<std::string> sent{"one", "", "three", "{\"x\":1}"};
  for (const auto& text : sent) TovaneBridge::sendDataToTovaneModule(text);
  ASSERT_TRUE(engines.waitForRequests(0, sent.size()));
  EXPECT_EQ(engines.requests(0), sent);
}

TEST_F(TovaneBridgeTest, LaterStartsRunFurtherEnginesWhileTheChannelsStayOnTheFirst) {
  TovaneBridge::init();
  auto bridge = TovaneBridge::instance();
  ASSERT_TRUE(bridge);
  const auto first = bridge->tovaneEngine();
  const auto channel = bridge->messageChannel();
  const auto controller = bridge->tovaneViewController();
  EXPECT_TRUE(bridge->channelsInitialized());
  EXPECT_FALSE(bridge->shouldShowTovaneActivity());

  TovaneBridge::init();
  EXPECT_EQ(TovaneBridge::instance(), bridge);
  EXPECT_NE(bridge->tovaneEngine(), first);
  EXPECT_EQ(bridge->messageChannel(), channel);
  EXPECT_EQ(&bridge->tovaneViewController()->engine(), first.get());
  EXPECT_EQ(bridge->tovaneViewController(), controller);
  EXPECT_TRUE(TovaneBridge::initializeChannels());

  TovaneBridge::sendDataToTovaneModule("after the second start");
  ASSERT_TRUE(engines.waitForRequests(0, 1));
  EXPECT_TRUE(engines.waitForStarted(2));
  EXPECT_EQ(engines.started(), 2u);
  EXPECT_EQ(engines.requests(0), std::vector<std::string>{"after the second start"});
  EXPECT_TRUE(engines.requests(1).empty());
  // The second engine's calls reach no handler of the bridge.
  EXPECT_EQ(engines.call(1, "adwall", boost::json::object{{"method", "getAdvertiserId"}}).kind,
            StandInEngines::Answer::Kind::notImplemented);
  EXPECT_EQ(engines.call(0, "adwall", boost::json::object{{"method", "getAdvertiserId"}}).kind,
            StandInEngines::Answer::Kind::success);
}

}  // namespace
}  // namespace zarn::test
