// The host calls and the operations that serve the engine, without an engine: requests that
// the bridge sends are read from the log lines of its channel-less send.

#include <Zarn/ZarnFeatures.h>
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <functional>
#include <memory>
#include <string>

#include "bridge/support/FakeZarnPlatform.h"
#include "bridge/support/RecordingCallback.h"
#include "bridge/support/SentRequests.h"
#include "bridge/support/SettleSharedStore.h"
#include "bridge/support/StandInEngines.h"

namespace zarn::test {
namespace {

// A configuration that parses. Most tests use it just to open the guard on event calls; one also
// compares it with the record handed to the host.
constexpr const char* kFeatures =
    R"({"featureMap":{"default":[{"d":"Harbor Tales","gh":101,"status":1}]},"xpromoId":"X"})";

class ZarnFeaturesOperationsTest : public ::testing::Test {
 protected:
  void SetUp() override { ZarnPlatform::setCurrent(platform); }
  void TearDown() override { ZarnPlatform::setCurrent(nullptr); }

  // The requests the first engine has received once it holds `count`, parsed.
  std::vector<boost::json::value> received(std::size_t count) {
    // The wait comes first because requests may still be on their way. `count` is the engine's
    // running total, so a test adds the "initialize" of each start to the requests it is after.
    // More than `count` may come back, which lets a comparison of the whole list expose extras.
    EXPECT_TRUE(engines.waitForRequests(0, count));
    std::vector<boost::json::value> parsed;
    for (const auto& text : engines.requests(0)) parsed.push_back(boost::json::parse(text));
    return parsed;
  }
  static std::vector<std::string> actions(const std::vector<boost::json::value>& requests) {
    std::vector<std::string> names;
    for (const auto& r : requests) names.emplace_back(r.at("action").as_string());
    return names;
  }

  std::shared_ptr<FakeZarnPlatform> platform = std::make_shared<FakeZarnPlatform>();
  std::shared_ptr<RecordingCallback> callback = std::make_shared<RecordingCallback>();
  // Every engine that init starts is a stand-in that records what reaches it.
  StandInEngines engines;
};

// One host call with its expected request. The same table runs before and after the first
// configuration, so both tests cover the same calls.
struct EventCase {
  const char* name;
  std::function<void()> call;
  const char* request;  // what it sends once a configuration has arrived
};

// The arguments include a negative id, an empty placement and the largest 32-bit id, and each must
// pass through unchanged. The action need not match the call's name: updateClaimed sends
// "acknowledgeClaim".
const EventCase kEvents[] = {
    {"onAppResume", [] { ZarnFeatures::onAppResume(); },
     R"({"route":"zarn","controller":"adwall","action":"appResume"})"},
    {"onAppPause", [] { ZarnFeatures::onAppPause(); },
     R"({"route":"zarn","controller":"adwall","action":"appPause"})"},
    {"viewHandle", [] { ZarnFeatures::viewHandle(101, "home"); },
     R"({"route":"zarn","controller":"adwall","action":"viewHandle","id":101,"placement":"home"})"},
    {"clickHandle", [] { ZarnFeatures::clickHandle(-5, ""); },
     R"({"route":"zarn","controller":"adwall","action":"clickHandle","id":-5,"placement":""})"},
    {"updateClaimed", [] { ZarnFeatures::updateClaimed(2147483647, "default"); },
     R"({"route":"zarn","controller":"adwall","action":"acknowledgeClaim","id":2147483647,"placement":"default"})"},
};

TEST_F(ZarnFeaturesOperationsTest, EventCallsBeforeTheFirstConfigurationSendAndLogNothing) {
  for (const auto& event : kEvents) event.call();
  // A send without an engine leaves a log line, so an empty log shows both that nothing was sent
  // and that the calls were dropped without a message.
  EXPECT_TRUE(platform->logLines().empty());
}

TEST_F(ZarnFeaturesOperationsTest, EventCallsAfterTheFirstConfigurationSendTheirRequest) {
  // The configuration alone opens the guard; init has not been called here.
  ZarnFeatures::setConfig(kFeatures);
  for (const auto& event : kEvents) {
    SCOPED_TRACE(event.name);
    const auto before = sentRequests(*platform).size();
    event.call();
    const auto sent = sentRequests(*platform);
    ASSERT_EQ(sent.size(), before + 1);
    EXPECT_EQ(sent.back(), boost::json::parse(event.request));
  }
}

TEST_F(ZarnFeaturesOperationsTest, RequestsAreCompactJsonText) {
  ZarnFeatures::setConfig(kFeatures);
  // The blank in "a b" has no colon or comma before it, so the two searches below can match only
  // padding between JSON tokens.
  ZarnFeatures::viewHandle(7, "a b");
  ASSERT_EQ(sentTexts(*platform).size(), 1u);
  EXPECT_EQ(sentTexts(*platform)[0].find(": "), std::string::npos);
  EXPECT_EQ(sentTexts(*platform)[0].find(", "), std::string::npos);
}

TEST_F(ZarnFeaturesOperationsTest, UnwritablePlacementIsLoggedWithTheOperationAndNotSent) {
  // The guard must be open first, or the calls would be dropped silently and never reach the step
  // that writes the JSON.
  ZarnFeatures::setConfig(kFeatures);
  const struct {
    const char* operation;
    std::function<void(std::optional<std::string_view>)> call;
  } cases[] = {
      {"viewHandle", [](auto p) { ZarnFeatures::viewHandle(1, p); }},
      {"clickHandle", [](auto p) { ZarnFeatures::clickHandle(1, p); }},
      {"updateClaimed", [](auto p) { ZarnFeatures::updateClaimed(1, p); }},
  };
  for (const auto& c : cases) {
    // Two ways to be unwritable: an absent placement, and bytes that are not UTF-8.
    for (std::optional<std::string_view> placement :
         {std::optional<std::string_view>{}, std::optional<std::string_view>{"\xff\xfe"}}) {
      // A new platform gives each call an empty log, so exactly one line can be expected. The open
      // guard survives the swap, as it is not kept in the platform.
      platform = std::make_shared<FakeZarnPlatform>();
      ZarnPlatform::setCurrent(platform);
      c.call(placement);
      const auto lines = platform->logLines();
      ASSERT_EQ(lines.size(), 1u) << c.operation;
      EXPECT_TRUE(
          lines[0].starts_with(std::string("ZarnFeatures ") + c.operation + " exception = "))
          << lines[0];
      EXPECT_TRUE(sentTexts(*platform).empty());
    }
  }
}

TEST_F(ZarnFeaturesOperationsTest, FirstConfigurationGoesToOnInitializedLaterOnesToOnDataLoaded) {
  ZarnFeatures::init(42, 7, 100, "staging", callback);
  ZarnFeatures::setConfig(kFeatures);
  // The first configuration has been used up by the call before, so even this unparsable text
  // counts as a later one and goes to onDataLoaded.
  ZarnFeatures::setConfig("not json");
  ASSERT_EQ(callback->operations(), (std::vector<std::string>{"onInitialized", "onDataLoaded"}));
  EXPECT_EQ(callback->calls()[0].data, boost::json::parse(kFeatures));
  // A text that does not parse still reaches the host, as an empty record.
  EXPECT_TRUE(callback->calls()[1].data.empty());
}

TEST_F(ZarnFeaturesOperationsTest, WithoutCallbackTheFirstConfigurationStillOpensTheGuard) {
  ZarnFeatures::init(42, 7, 100, "staging", nullptr);
  // Dropped, since no configuration has arrived yet. Of the two onAppPause calls just the later
  // one appears in the action list below.
  ZarnFeatures::onAppPause();
  ZarnFeatures::setConfig(kFeatures);
  ZarnFeatures::onAppPause();
  const auto requests = received(2);
  EXPECT_EQ(actions(requests), (std::vector<std::string>{"initialize", "appPause"}));
  EXPECT_EQ(requests[0], boost::json::parse(R"({"route":"zarn","controller":"adwall",
      "action":"initialize","env":"staging","initAdwall":{"gameId":42,"clientId":7,"build":100}})"));
}

// A second init shuts the guard again and replaces the callback: the next configuration is once
// more a first one, and the earlier callback hears nothing further.
TEST_F(ZarnFeaturesOperationsTest, NewStartResetsTheGuardAndTheCallback) {
  auto second = std::make_shared<RecordingCallback>();
  ZarnFeatures::init(42, 7, 100, "staging", callback);
  ZarnFeatures::setConfig(kFeatures);
  ZarnFeatures::init(43, 8, 101, "prod", second);
  ZarnFeatures::onAppResume();  // dropped: no configuration since this start
  ZarnFeatures::setConfig(kFeatures);
  ZarnFeatures::updateComplete(R"({"gameId":101,"placement":"home"})");
  ZarnFeatures::onAppResume();
  EXPECT_EQ(callback->operations(), std::vector<std::string>{"onInitialized"});
  EXPECT_EQ(second->operations(), (std::vector<std::string>{"onInitialized", "onComplete"}));
  EXPECT_EQ(second->calls()[1].data, boost::json::parse(R"({"gameId":101,"placement":"home"})"));
  // Both starts' requests reach the first engine; the second engine gets none.
  const auto requests = received(3);
  EXPECT_EQ(actions(requests), (std::vector<std::string>{"initialize", "initialize", "appResume"}));
  EXPECT_EQ(requests[1].at("initAdwall"),
            boost::json::parse(R"({"gameId":43,"clientId":8,"build":101})"));
  // Waiting for the second start makes the empty request list below meaningful; an engine that had
  // not started would trivially have none.
  EXPECT_TRUE(engines.waitForStarted(2));
  EXPECT_EQ(engines.started(), 2u);
  EXPECT_TRUE(engines.requests(1).empty());
}

TEST_F(ZarnFeaturesOperationsTest, StartStepAloneKeepsTheGuardTheGameIdAndTheCallback) {
  ZarnFeatures::init(42, 7, 100, "staging", callback);
  ZarnFeatures::setConfig(kFeatures);
  // Unlike init, this step sends "initialize" with the new values and starts another engine, but
  // leaves the state set by init alone. The next configuration therefore still goes to
  // onDataLoaded of the first callback.
  ZarnFeatures::initializeHelper(43, 8, 101, "prod");
  ZarnFeatures::onAppPause();  // still past the guard
  ZarnFeatures::setConfig(kFeatures);
  ZarnFeatures::shareDataBetweenGames(R"({"allGamesData":"A","crossGameProgress":"P",
      "sharingKey":"g"})");
  EXPECT_EQ(callback->operations(), (std::vector<std::string>{"onInitialized", "onDataLoaded"}));
  settleSharedStore();
  const auto suite = platform->suite("g");
  ASSERT_EQ(suite.size(), 1u);
  // The key holds 42 from init, although the second "initialize" request carries 43.
  EXPECT_EQ(suite.begin()->first, "kv_xpromo_shared_42");
  const auto requests = received(3);
  EXPECT_EQ(actions(requests), (std::vector<std::string>{"initialize", "initialize", "appPause"}));
  EXPECT_EQ(requests[1].at("initAdwall"),
            boost::json::parse(R"({"gameId":43,"clientId":8,"build":101})"));
  EXPECT_EQ(requests[1].at("env"), "prod");
  EXPECT_TRUE(engines.waitForStarted(2));
}

// Without an env the "initialize" request cannot be written, and the failure is logged under
// initializeHelper. The start is otherwise complete: a configuration still opens the guard, and
// the engine's first request is then appPause.
TEST_F(ZarnFeaturesOperationsTest, AbsentEnvStartsTheEngineButSendsNoInitialize) {
  ZarnFeatures::init(42, 7, 100, std::nullopt, callback);
  EXPECT_TRUE(platform->logged("ZarnFeatures initializeHelper exception = "));
  ZarnFeatures::setConfig(kFeatures);
  ZarnFeatures::onAppPause();
  const auto requests = received(1);
  EXPECT_EQ(actions(requests), std::vector<std::string>{"appPause"});
}

TEST_F(ZarnFeaturesOperationsTest, FetchSharedDataListsEveryKeyAndUsesTheOwnGamesSuite) {
  ZarnFeatures::init(42, 7, 100, "staging", nullptr);
  // The entry belongs to game 101 but lies in the suite named by game 42's sharingKey. Finding it
  // takes both the list of keys and this game's own suite; a read of "other" would find nothing.
  platform->putSuiteValue(
      "own-suite", "kv_xpromo_shared_101",
      {{"allGamesData", "A"}, {"lastUpdate", "10"}, {"crossGameProgress", "P"}});
  // The value under "bad" is not an object, and it must not stop the other keys from being read.
  ZarnFeatures::fetchSharedData(R"({"nativeInfo":{
      "101":{"sharingKey":"other"},
      "42":{"sharingKey":"own-suite"},
      "bad":"not a game"}})");
  // Two requests are due: the "initialize" of the start and the reply.
  const auto sent = received(2);
  ASSERT_EQ(sent.back().at("action"), "processSharedData");
  EXPECT_EQ(boost::json::parse(sent.back().at("params").as_string()),
            boost::json::parse(
                R"({"allGamesData":"A","crossGameProgress":"P","game_id":101,"last_update":10})"));
}

TEST_F(ZarnFeaturesOperationsTest, FetchSharedDataTakesTheLaterOfTwoKeysThatReadAsThisGame) {
  ZarnFeatures::init(42, 7, 100, "staging", nullptr);
  // "042" and "42" both read as 42; the map yields "042" first.
  platform->putSuiteValue(
      "late", "kv_xpromo_shared_042",
      {{"allGamesData", "A"}, {"lastUpdate", "10"}, {"crossGameProgress", "P"}});
  ZarnFeatures::fetchSharedData(
      R"({"nativeInfo":{"042":{"sharingKey":"early"},"42":{"sharingKey":"late"}}})");
  const auto reply = boost::json::parse(received(2).back().at("params").as_string());
  // Only "late" holds an entry. Had "early" been read, the reply would be the defaults with
  // game_id 0; 42 is the integer reading of "042".
  EXPECT_EQ(reply.at("game_id"), 42);
}

// A key beyond 32 bits is held at the bound, not cut down: 99999999999 must read as 2147483647 to
// match the started id. Keeping just the low 32 bits would give 1215752191, and this game's suite
// would not be found.
TEST_F(ZarnFeaturesOperationsTest, FetchSharedDataReadsGameKeysHeldAtTheThirtyTwoBitBounds) {
  const struct {
    std::int32_t gameId;
    const char* key;
  } cases[] = {{2147483647, "99999999999"}, {-2147483647 - 1, "-99999999999"}};
  // Runs on across the loop, since requests of the second start also reach the first engine: 2
  // after the first case, 4 after the second.
  std::size_t count = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    ZarnFeatures::init(c.gameId, 7, 100, "staging", nullptr);
    count += 2;  // this start's "initialize" and the reply below
    // The entry is stored under the key's full text, because the lookup uses the key as written
    // and not its bounded reading.
    platform->putSuiteValue(
        "own", std::string("kv_xpromo_shared_") + c.key,
        {{"allGamesData", "A"}, {"lastUpdate", "10"}, {"crossGameProgress", "P"}});
    ZarnFeatures::fetchSharedData(std::string(R"({"nativeInfo":{")") + c.key +
                                  R"(":{"sharingKey":"own"}}})");
    const auto reply = boost::json::parse(received(count).back().at("params").as_string());
    EXPECT_EQ(reply.at("allGamesData"), "A") << "the key did not read as this game's id";
  }
}

// Each of these texts yields no suite for this game, and the engine still gets a reply. "[1,2]" is
// valid JSON but not an object, while "garbage" does not parse at all.
TEST_F(ZarnFeaturesOperationsTest, FetchSharedDataWithoutThisGameOrWithBadTextRepliesDefaults) {
  ZarnFeatures::init(42, 7, 100, "staging", nullptr);
  // Starts at 1 for the "initialize" request; each pass then waits for one reply more.
  std::size_t count = 1;
  for (const char* text : {R"({"nativeInfo":{"101":{"sharingKey":"s"}}})", "[1,2]", "garbage"}) {
    SCOPED_TRACE(text);
    // Game 101's entry really exists in its suite "s", so a read that borrowed another game's
    // sharingKey would find it and not reply the defaults.
    platform->putSuiteValue(
        "s", "kv_xpromo_shared_101",
        {{"allGamesData", "A"}, {"lastUpdate", "10"}, {"crossGameProgress", "P"}});
    ZarnFeatures::fetchSharedData(text);
    const auto reply = boost::json::parse(received(++count).back().at("params").as_string());
    EXPECT_EQ(reply,
              boost::json::parse(
                  R"({"allGamesData":"","crossGameProgress":"","game_id":0,"last_update":0})"));
  }
}

// The id in the key is the -3 given to init, and the payload's gameId 99 is ignored. sharingKey
// names the suite and is not stored in the entry; the time comes from the platform's clock, as
// text.
TEST_F(ZarnFeaturesOperationsTest, ShareDataStoresUnderTheStartedGameIdNotThePayloads) {
  ZarnFeatures::init(-3, 7, 100, "staging", nullptr);
  ZarnFeatures::shareDataBetweenGames(
      R"({"allGamesData":"A","crossGameProgress":"P","sharingKey":"g","gameId":99})");
  settleSharedStore();
  const auto suite = platform->suite("g");
  ASSERT_EQ(suite.size(), 1u);
  EXPECT_EQ(suite.begin()->first, "kv_xpromo_shared_-3");
  EXPECT_EQ(suite.begin()->second,
            boost::json::parse(
                R"({"allGamesData":"A","lastUpdate":"1700000000","crossGameProgress":"P"})"));
}

// The answer lists the keys of nativeInfo, not the identifiers. Entries 103 to 105 have a number,
// no identifier, and one with a blank that cannot form a URL; each is left out without losing 101.
TEST_F(ZarnFeaturesOperationsTest, IsAppInstalledAnswersTheKeysWhoseSchemeOpens) {
  platform->addOpenableScheme("harbortales");
  struct {
    const char* text;
    std::vector<std::string> installed;
  } cases[] = {
      {R"({"nativeInfo":{"101":{"bundleIdentifier":"harbortales"},
                         "102":{"bundleIdentifier":"duneriders"},
                         "103":{"bundleIdentifier":7},
                         "104":{},
                         "105":{"bundleIdentifier":"harbor tales"}}})",
       {"101"}},
      {R"({"nativeInfo":{"102":{"bundleIdentifier":"duneriders"}}})", {}},
      {"not json", {}},
      {R"({"nativeInfo":[1]})", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ZarnFeatures::isAppInstalled(c.text), c.installed);
  }
  // An absent text is treated like one that does not parse: an empty list, not an error.
  EXPECT_EQ(ZarnFeatures::isAppInstalled(std::nullopt), std::vector<std::string>{});
}

// The link goes out unchanged, and the scheme gets a single colon, unlike the "://" used when
// asking whether an app is installed. Absent arguments open nothing, so two URLs remain from four
// calls.
TEST_F(ZarnFeaturesOperationsTest, OpenAndLaunchPassTheLinkAndTheSchemeWithAColon) {
  ZarnFeatures::openUrl("https://a.example/x?y=1");
  ZarnFeatures::launchAnotherGame("harbortales");
  ZarnFeatures::openUrl(std::nullopt);
  ZarnFeatures::launchAnotherGame(std::nullopt);
  EXPECT_EQ(platform->openedUrls(),
            (std::vector<std::string>{"https://a.example/x?y=1", "harbortales:"}));
}

// Three platform states give three results: the identifier itself, nothing while there is none at
// the moment, and a generated UUID where identifiers are not offered. The caller must therefore be
// ready for an absent value.
TEST_F(ZarnFeaturesOperationsTest, VendorIdentifierOrNoneOrFreshUuid) {
  EXPECT_EQ(ZarnFeatures::getIDFV(), "00000000-0000-4000-8000-00000000F00D");
  platform->setVendorIdentifierState(FakeZarnPlatform::VendorIdentifier::kNoneAtTheMoment);
  EXPECT_EQ(ZarnFeatures::getIDFV(), std::nullopt);
  platform->setVendorIdentifierState(FakeZarnPlatform::VendorIdentifier::kNotOffered);
  EXPECT_EQ(ZarnFeatures::getIDFV(), "00000000-0000-4000-8000-000000000001");
  // The second call gives a different UUID, so the substitute is not remembered and cannot serve
  // as a lasting identifier.
  EXPECT_EQ(ZarnFeatures::getIDFV(), "00000000-0000-4000-8000-000000000002");
}

}  // namespace
}  // namespace zarn::test
