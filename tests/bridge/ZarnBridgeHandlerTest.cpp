// The engine-call handler as the engine reaches it: calls made from a stand-in engine on the
// method channel, answered by the bridge on the main queue.

#include <Zarn/ZarnFeatures.h>
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <functional>
#include <memory>
#include <string>

#include "bridge/support/FakeZarnPlatform.h"
#include "bridge/support/RecordingCallback.h"
#include "bridge/support/SettleSharedStore.h"
#include "bridge/support/StandInEngines.h"
#include "src/TovaneBridge.h"

namespace zarn::test {
namespace {

using Kind = StandInEngines::Answer::Kind;

// Each test starts with the features initialized for game 42 and "harbortales" as an openable
// scheme.
class ZarnBridgeHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ZarnPlatform::setCurrent(platform);
    platform->addOpenableScheme("harbortales");
    ZarnFeatures::init(42, 7, 100, "staging", callback);
    // Waiting here fixes this request at index 0, so the tests find the next one at index 1.
    ASSERT_TRUE(engines.waitForRequests(0, 1));  // "initialize"
  }
  void TearDown() override { ZarnPlatform::setCurrent(nullptr); }

  // Makes a call from the first engine under the outer method name the handler listens to, and
  // returns the answer.
  StandInEngines::Answer adwall(boost::json::value arguments) {
    return engines.call(0, "adwall", std::move(arguments));
  }
  // Wraps a method and its arguments in the object that the outer call carries.
  static boost::json::value inner(std::string_view method, boost::json::value args) {
    return boost::json::object{{"method", method}, {"args", std::move(args)}};
  }

  std::shared_ptr<FakeZarnPlatform> platform = std::make_shared<FakeZarnPlatform>();
  std::shared_ptr<RecordingCallback> callback = std::make_shared<RecordingCallback>();
  StandInEngines engines;
};

// Two games with one sharing key. Only the scheme of 101 was made openable in `SetUp`, so
// `isAppInstalled` answers ["101"] and leaves out 42.
constexpr const char* kNativeInfo = R"({"nativeInfo":{
    "101":{"bundleIdentifier":"harbortales","sharingKey":"g"},
    "42":{"bundleIdentifier":"lighthousekeeper","sharingKey":"g"}}})";

// Each inner method: the answer, and what it did (read back after the answer).
struct Row {
  const char* method;
  boost::json::value args;
  Kind kind;
  boost::json::value answer;  // success value
  std::function<void(FakeZarnPlatform&, RecordingCallback&, StandInEngines&)> effect;
};

// The rows share one fixture and run in order, so later ones count on what earlier ones left: the
// operations, requests and opened URLs add up. Moving or adding a row can change the numbers
// expected further down.
TEST_F(ZarnBridgeHandlerTest, DispatchTable) {
  const Row rows[] = {
      {"onDataUpdate", R"({"xpromoId":"X"})", Kind::success, nullptr,
       [](auto&, RecordingCallback& cb, auto&) {
         // The bridge's own flag decides: the first configuration is onInitialized.
         EXPECT_EQ(cb.operations(), std::vector<std::string>{"onInitialized"});
       }},
      {"onInitialized", R"({"xpromoId":"Y"})", Kind::success, nullptr,
       [](auto&, RecordingCallback& cb, auto&) {
         // The flag was set by the row before, so the second configuration arrives as
         // `onDataLoaded` although the method called is `onInitialized`.
         EXPECT_EQ(cb.operations(), (std::vector<std::string>{"onInitialized", "onDataLoaded"}));
         EXPECT_EQ(cb.calls().back().data.at("xpromoId"), "Y");
       }},
      {"completeNotify", R"({"gameId":101,"placement":"home"})", Kind::success, nullptr,
       [](auto&, RecordingCallback& cb, auto&) {
         EXPECT_EQ(cb.operations().back(), "onComplete");
       }},
      {"fetchDeviceData", kNativeInfo, Kind::success, nullptr,
       [](auto&, auto&, StandInEngines& e) {
         // Index 0 holds the request from `SetUp`, so the one caused by this row is the second.
         ASSERT_TRUE(e.waitForRequests(0, 2));
         EXPECT_NE(e.requests(0)[1].find("processSharedData"), std::string::npos);
       }},
      {"shareDataBetweenGames", R"({"allGamesData":"A","crossGameProgress":"P","sharingKey":"g"})",
       Kind::success, nullptr,
       [](FakeZarnPlatform& p, auto&, auto&) {
         // The suite is looked at only after the shared store has settled, since the answer alone
         // does not show that the entry is written.
         settleSharedStore();
         // The key ends in 42, the first number given to `ZarnFeatures::init`.
         EXPECT_EQ(p.suite("g").count("kv_xpromo_shared_42"), 1u);
       }},
      {"getAdvertiserId", nullptr, Kind::success, "00000000-0000-4000-8000-00000000F00D", {}},
      {"isAppInstalled", kNativeInfo, Kind::success, boost::json::array{"101"}, {}},
      {"isAppInstalled", "not json", Kind::success, boost::json::array{}, {}},
      {"isAppInstalled", boost::json::object{}, Kind::success, boost::json::array{}, {}},
      {"openUrl", "https://a.example/x", Kind::success, nullptr,
       [](FakeZarnPlatform& p, auto&, auto&) {
         EXPECT_EQ(p.openedUrls().back(), "https://a.example/x");
       }},
      {"launchAnotherApp", "harbortales", Kind::success, nullptr,
       [](FakeZarnPlatform& p, auto&, auto&) { EXPECT_EQ(p.openedUrls().back(), "harbortales:"); }},
      // Not a text where the engine always sends one: nothing is opened.
      {"openUrl", 5, Kind::success, nullptr,
       [](FakeZarnPlatform& p, auto&, auto&) { EXPECT_EQ(p.openedUrls().size(), 2u); }},
      // Names that differ only in letter case, or not at all listed, run nothing.
      {"OpenUrl", "https://b.example/", Kind::notImplemented, nullptr, {}},
      {"onInitialised", R"({"xpromoId":"Z"})", Kind::notImplemented, nullptr, {}},
      {"ONDATAUPDATE", R"({"xpromoId":"Z"})", Kind::notImplemented, nullptr, {}},
      {"getadvertiserid", nullptr, Kind::notImplemented, nullptr, {}},
      {"", nullptr, Kind::notImplemented, nullptr, {}},
      {"appPause", nullptr, Kind::notImplemented, nullptr, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.method);
    // Returns once the answer is there, so the effect below can be checked at once, apart from
    // those that wait for themselves.
    const auto answer = adwall(inner(row.method, row.args));
    EXPECT_EQ(answer.kind, row.kind);
    // Only a success carries a value to compare; for the other rows the kind says it all.
    if (row.kind == Kind::success) {
      EXPECT_EQ(answer.value, row.answer) << boost::json::serialize(answer.value);
    }
    if (row.effect) row.effect(*platform, *callback, engines);
  }
  // The rows answered as not implemented changed nothing.
  EXPECT_EQ(platform->openedUrls().size(), 2u);
  // The three are `onInitialized`, `onDataLoaded` and `onComplete`, one from each of the first
  // three rows.
  EXPECT_EQ(callback->operations().size(), 3u);
}

// A missing identifier is a success with a null value, which the engine can tell apart from a
// method that is not implemented.
TEST_F(ZarnBridgeHandlerTest, AdvertiserIdIsNullWhenTheDeviceHasNoneAtTheMoment) {
  platform->setVendorIdentifierState(FakeZarnPlatform::VendorIdentifier::kNoneAtTheMoment);
  const auto answer = adwall(inner("getAdvertiserId", nullptr));
  EXPECT_EQ(answer.kind, Kind::success);
  EXPECT_TRUE(answer.value.is_null());
}

// The cases cover an object whose method is missing, a number or null, and arguments that are no
// object at all. A bare "getAdvertiserId" is refused too, since the name counts only under the
// "method" key.
TEST_F(ZarnBridgeHandlerTest, CallsWithoutAUsableInnerMethodAreNotImplemented) {
  const boost::json::value cases[] = {
      boost::json::object{},
      boost::json::object{{"args", "x"}},
      boost::json::object{{"method", 3}, {"args", "x"}},
      boost::json::object{{"method", nullptr}},
      "getAdvertiserId",
      boost::json::array{"getAdvertiserId"},
      nullptr,
  };
  for (const auto& arguments : cases) {
    SCOPED_TRACE(boost::json::serialize(arguments));
    EXPECT_EQ(adwall(arguments).kind, Kind::notImplemented);
  }
}

// The outer name is compared exactly: other letter case, a trailing space or an inner method's
// name in its place do not match.
TEST_F(ZarnBridgeHandlerTest, OnlyTheOuterMethodAdwallReachesTheHandler) {
  for (const char* method : {"Adwall", "ADWALL", "adwall ", "", "onInitialized"}) {
    SCOPED_TRACE(method);
    EXPECT_EQ(engines.call(0, method, inner("onInitialized", R"({"xpromoId":"X"})")).kind,
              Kind::notImplemented);
  }
  EXPECT_TRUE(callback->operations().empty());
  // The same inner call passes under the right name, which shows that the outer name alone caused
  // the refusals above. It is also the first configuration to arrive, hence `onInitialized`.
  EXPECT_EQ(engines.call(0, "adwall", inner("onInitialized", R"({"xpromoId":"X"})")).kind,
            Kind::success);
  EXPECT_EQ(callback->operations(), std::vector<std::string>{"onInitialized"});
}

TEST_F(ZarnBridgeHandlerTest, FetchDeviceDataIsAnsweredBeforeTheSharedDataRequestArrives) {
  EXPECT_EQ(adwall(inner("fetchDeviceData", kNativeInfo)).kind, Kind::success);
  ASSERT_TRUE(engines.waitForRequests(0, 2));
  // The events are in the order the engine's loop met them, beginning with the request from
  // `SetUp`. The answer must come before the request that the same call sets off.
  EXPECT_EQ(engines.loopEvents(),
            (std::vector<std::string>{"request:initialize", "answer:fetchDeviceData",
                                      "request:processSharedData"}));
}

TEST_F(ZarnBridgeHandlerTest, AFailingHostCallbackEndsTheCallWithoutAnswerAndTheQueueGoesOn) {
  // Overrides only the callback that the first configuration reaches and throws from it, as a
  // faulty host might.
  struct Throwing : RecordingCallback {
    void onInitialized(std::shared_ptr<ZarnFeaturesData>) override {
      throw std::runtime_error("host failure");
    }
  };
  // A second `init` puts the throwing callback in place of the one from `SetUp`.
  ZarnFeatures::init(42, 7, 100, "staging", std::make_shared<Throwing>());
  // The engine sees a call that ended without an answer as not implemented.
  EXPECT_EQ(adwall(inner("onInitialized", "{}")).kind, Kind::notImplemented);
  // The exception must stay within the call that caused it, so the next one is answered as usual.
  EXPECT_EQ(adwall(inner("getAdvertiserId", nullptr)).kind, Kind::success);
}

}  // namespace
}  // namespace zarn::test
