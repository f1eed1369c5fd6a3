/*
 * Exercises the static calls of ZarnCrossPromoUtil against a fake platform: storing a game's entry
 * in a shared suite, picking the newest entry for a reply, and the small JSON, integer, URL and
 * clock helpers beneath them. A read returns nothing to its caller, so tests find its result in
 * the request that it sends. Store work is settled before a suite or a request is inspected,
 * because a call may return before its effect is visible. The fixture holds the platform that both
 * the tests and the code under test use.
 */
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>

#include "bridge/support/FakeZarnPlatform.h"
#include "bridge/support/SentRequests.h"
#include "bridge/support/SettleSharedStore.h"
#include "src/ZarnCrossPromoUtil.h"

namespace zarn::test {
namespace {

using boost::json::parse;
using boost::json::value;
using Opt = std::optional<value>;

// GoogleTest builds a new fixture object for each test, so stored entries, clock changes and sent
// requests do not carry over through the platform. The pointer set as current must be cleared
// again, or the next user would find this test's platform.
class ZarnCrossPromoUtilTest : public ::testing::Test {
 protected:
  void SetUp() override { ZarnPlatform::setCurrent(platform); }
  void TearDown() override { ZarnPlatform::setCurrent(nullptr); }

  // Seeds an entry directly instead of through shareDataBetweenGames, so a test can store shapes
  // which that call would not write. The id is text, which keeps forms such as "0042" apart from
  // "42".
  void put(const std::string& id, const char* entry) {
    platform->putSuiteValue("g", "kv_xpromo_shared_" + id, parse(entry));
  }

  // The Shared-data reply that a read of `list` in `suite` sends; none when it sends nothing.
  std::optional<value> reply(std::optional<std::string_view> list, const Opt& suite) {
    // Requests pile up on one platform, so the count taken here tells a new reply from those of
    // earlier reads in the same test.
    const auto before = sentRequests(*platform).size();
    ZarnCrossPromoUtil::gettingSharedData(list, suite);
    settleSharedStore();
    const auto sent = sentRequests(*platform);
    if (sent.size() == before) return std::nullopt;
    // ASSERT_EQ cannot be used in a function that returns a value, so a surplus request is
    // recorded as a failure and the last one is still returned.
    EXPECT_EQ(sent.size(), before + 1);
    // The params field is itself JSON text inside the request, hence this second parse.
    return parse(sent.back().at("params").as_string());
  }

  std::shared_ptr<FakeZarnPlatform> platform = std::make_shared<FakeZarnPlatform>();
};

TEST_F(ZarnCrossPromoUtilTest, WritesThisGamesEntryWithTheTimeAsText) {
  // The value is beyond both the signed and the unsigned 32-bit range, so a narrowing on the way
  // into the entry or back out would change it.
  platform->setNowSeconds(5'000'000'001);  // after 2038
  ZarnCrossPromoUtil::shareDataBetweenGames(-3, value("g"), value("A"), value("P"));
  settleSharedStore();
  const auto suite = platform->suite("g");
  ASSERT_EQ(suite.size(), 1u);
  EXPECT_EQ(suite.begin()->first, "kv_xpromo_shared_-3");
  EXPECT_EQ(suite.begin()->second,
            parse(R"({"allGamesData":"A","lastUpdate":"5000000001","crossGameProgress":"P"})"));
  // Read back, its time is the write time.
  EXPECT_EQ(reply("-3", value("g"))->at("last_update"), 5'000'000'001);
}

// Both writes are issued before one settle, so their order counts as well: the later call must
// win. The fake clock starts at 1700000000, and 5 seconds on gives "1700000005".
TEST_F(ZarnCrossPromoUtilTest, WriteReplacesThePreviousEntry) {
  ZarnCrossPromoUtil::shareDataBetweenGames(42, value("g"), value("A"), value("P"));
  platform->advanceSeconds(5);
  ZarnCrossPromoUtil::shareDataBetweenGames(42, value("g"), value("B"), value("Q"));
  settleSharedStore();
  EXPECT_EQ(platform->suite("g").at("kv_xpromo_shared_42"),
            parse(R"({"allGamesData":"B","lastUpdate":"1700000005","crossGameProgress":"Q"})"));
}

TEST_F(ZarnCrossPromoUtilTest, WritesNothingWithoutASuiteNameOrTheTwoTexts) {
  const struct {
    const char* name;
    // Opt separates an absent argument (nullopt) from a present JSON null, value(nullptr). Both
    // must block the write.
    Opt suite, all, cross;
  } cases[] = {
      {"empty suite name", value(""), value("A"), value("P")},
      {"absent suite name", std::nullopt, value("A"), value("P")},
      {"suite name not a text", value(7), value("A"), value("P")},
      {"absent all-games text", value("g"), std::nullopt, value("P")},
      {"absent progress text", value("g"), value("A"), std::nullopt},
      {"progress not a text", value("g"), value("A"), value(nullptr)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ZarnCrossPromoUtil::shareDataBetweenGames(42, c.suite, c.all, c.cross);
  }
  // One settle covers the six calls, so a write from any of them would show in the count below.
  settleSharedStore();
  EXPECT_EQ(platform->suiteWriteCount(), 0u);
  EXPECT_TRUE(platform->logLines().empty());
}

TEST_F(ZarnCrossPromoUtilTest, AFailingSuiteIsSwallowed) {
  platform->failSuiteWrites(true);
  // The macro covers just the call; the failing write may surface later, during the settle that
  // follows.
  EXPECT_NO_THROW(
      ZarnCrossPromoUtil::shareDataBetweenGames(42, value("g"), value("A"), value("P")));
  settleSharedStore();
  EXPECT_TRUE(platform->suite("g").empty());
  // Dropped, not kept: a later success writes only what it was given.
  platform->failSuiteWrites(false);
  // This settle gives a retained write the chance to land now that the suite accepts writes again.
  settleSharedStore();
  EXPECT_TRUE(platform->suite("g").empty());
  EXPECT_TRUE(platform->logLines().empty());
}

// The newest time above 0 wins, and on a tie the piece listed first: entries 2 and 3 both hold
// 300, so "1,2,3" gives 2 while "3,2" gives 3. The reply carries the time as a number, even where
// the entry stored it as text.
TEST_F(ZarnCrossPromoUtilTest, ChoosesTheNewestCompleteEntry) {
  put("1", R"({"allGamesData":"a1","lastUpdate":"100","crossGameProgress":"p1"})");
  put("2", R"({"allGamesData":"a2","lastUpdate":"300","crossGameProgress":"p2"})");
  put("3", R"({"allGamesData":"a3","lastUpdate":"300","crossGameProgress":"p3"})");
  put("4", R"({"allGamesData":"a4","lastUpdate":"900"})");
  put("5", R"({"allGamesData":"a5","lastUpdate":"0","crossGameProgress":"p5"})");
  put("6", R"({"allGamesData":"a6","lastUpdate":"-7","crossGameProgress":"p6"})");
  put("7", R"({"allGamesData":"a7","lastUpdate":"none","crossGameProgress":"p7"})");
  put("8", R"({"allGamesData":"a8","lastUpdate":250.9,"crossGameProgress":"p8"})");
  put("9", R"({"allGamesData":"a9","lastUpdate":" +120xyz","crossGameProgress":"p9"})");
  // Id 0 equals the default game_id, so the empty texts in the expected reply are what show that
  // this entry was not chosen.
  put("0", R"({"allGamesData":"a0","lastUpdate":-3,"crossGameProgress":"p0"})");
  const struct {
    const char* list;
    const char* reply;
  } cases[] = {
      {"1,2,3", R"({"allGamesData":"a2","crossGameProgress":"p2","game_id":2,"last_update":300})"},
      {"3,2", R"({"allGamesData":"a3","crossGameProgress":"p3","game_id":3,"last_update":300})"},
      // An entry that lacks a key is skipped, even when newer.
      {"4,1", R"({"allGamesData":"a1","crossGameProgress":"p1","game_id":1,"last_update":100})"},
      // Times of 0 or less, or without digits, are never chosen.
      {"5,6,7,0", R"({"allGamesData":"","crossGameProgress":"","game_id":0,"last_update":0})"},
      // A number's integer part; a text's leading digits.
      {"8,1", R"({"allGamesData":"a8","crossGameProgress":"p8","game_id":8,"last_update":250})"},
      {"9,1", R"({"allGamesData":"a9","crossGameProgress":"p9","game_id":9,"last_update":120})"},
      // Pieces are not trimmed: " 2" finds nothing; an unknown id is skipped.
      {"1, 2,77",
       R"({"allGamesData":"a1","crossGameProgress":"p1","game_id":1,"last_update":100})"},
      {"", R"({"allGamesData":"","crossGameProgress":"","game_id":0,"last_update":0})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.list);
    // An empty optional compares unequal to a value, so a read that sends nothing fails here
    // without being dereferenced.
    EXPECT_EQ(reply(c.list, value("g")), parse(c.reply));
  }
}

// The lookup uses the piece as written, zeros included, while the reply holds its integer reading:
// the entry is found under "0042" and reported as 42.
TEST_F(ZarnCrossPromoUtilTest, ChosenIdIsTheIntegerReadingOfThePiece) {
  put("0042", R"({"allGamesData":"a","lastUpdate":"5","crossGameProgress":"p"})");
  EXPECT_EQ(reply("0042", value("g"))->at("game_id"), 42);
}

TEST_F(ZarnCrossPromoUtilTest, EmptyOrAbsentSuiteNameRepliesTheDefaults) {
  // This entry is readable in "g", so the defaults below come from the suite name or the list, not
  // from an empty store.
  put("1", R"({"allGamesData":"a1","lastUpdate":"100","crossGameProgress":"p1"})");
  const value defaults =
      parse(R"({"allGamesData":"","crossGameProgress":"","game_id":0,"last_update":0})");
  EXPECT_EQ(reply("1", value("")), defaults);
  EXPECT_EQ(reply("1", std::nullopt), defaults);
  EXPECT_EQ(reply(std::nullopt, value("g")), defaults);

  const auto sent = sentRequests(*platform);
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].at("route"), "zarn");
  EXPECT_EQ(sent[0].at("controller"), "adwall");
  EXPECT_EQ(sent[0].at("action"), "processSharedData");
  EXPECT_EQ(parse(sent[0].at("params").as_string()), defaults);
}

// Unlike an absent suite name, which still replies the defaults, a value of the wrong type ends
// the read silently. The {} entry in the last case lacks the keys and would merely be skipped, so
// there the silence comes from the numeric suite name.
TEST_F(ZarnCrossPromoUtilTest, UnreadableEntriesEndTheReadWithNothingSent) {
  const struct {
    const char* name;
    value entry;
    Opt suite;
  } cases[] = {
      {"entry not an object", parse(R"(["a","1","p"])"), value("g")},
      {"entry a text", value("x"), value("g")},
      {"time a boolean", parse(R"({"allGamesData":"a","lastUpdate":true,"crossGameProgress":"p"})"),
       value("g")},
      {"time a list", parse(R"({"allGamesData":"a","lastUpdate":[1],"crossGameProgress":"p"})"),
       value("g")},
      {"suite name not a text", parse(R"({})"), value(3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform->putSuiteValue("g", "kv_xpromo_shared_1", c.entry);
    EXPECT_EQ(reply("1", c.suite), std::nullopt);
  }
  EXPECT_TRUE(platform->logLines().empty());
}

// The quote in a"1 is escaped once in the params text and again in the request around it. Both
// layers must be undone to get the stored value back.
TEST_F(ZarnCrossPromoUtilTest, StoredValuesTravelInsideTheRequestAsJsonTextInJsonText) {
  put("1", R"({"allGamesData":"a\"1","lastUpdate":"100","crossGameProgress":"p^1~x"})");
  const auto sent = reply("1", value("g"));
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->at("allGamesData"), "a\"1");
  EXPECT_EQ(sent->at("crossGameProgress"), "p^1~x");
}

TEST_F(ZarnCrossPromoUtilTest, JsonWriters) {
  EXPECT_EQ(ZarnCrossPromoUtil::JSONToString(std::nullopt), std::nullopt);
  EXPECT_EQ(ZarnCrossPromoUtil::JSONToData(std::nullopt), std::nullopt);
  EXPECT_EQ(ZarnCrossPromoUtil::JSONToString(value(boost::json::object{})), "{}");
  EXPECT_EQ(ZarnCrossPromoUtil::JSONToString(parse(R"({"a" : [1, "x", null, true, 1.5]})")),
            R"({"a":[1,"x",null,true,1.5E0]})");
  EXPECT_EQ(ZarnCrossPromoUtil::JSONToData(parse("[]")), "[]");
  // Three groups are refused: top-level scalars, non-finite numbers, and strings or keys that are
  // not UTF-8. "\xc3" opens a two-byte sequence that never ends, and "\xff" occurs nowhere in
  // UTF-8.
  const value unwritable[] = {
      value(1),
      value("text"),
      value(nullptr),
      boost::json::array{std::numeric_limits<double>::quiet_NaN()},
      boost::json::object{{"x", std::numeric_limits<double>::infinity()}},
      boost::json::array{"\xc3"},
      boost::json::object{{"\xff", 1}},
  };
  for (const auto& v : unwritable) {
    EXPECT_THROW(ZarnCrossPromoUtil::JSONToString(v), std::invalid_argument);
  }
}

// Leading whitespace and one sign are accepted, then digits up to the first other character;
// without digits the result is 0. Values beyond 64 bits are held at the nearest bound instead of
// wrapping, so 9223372036854775808 reads as 9223372036854775807.
TEST_F(ZarnCrossPromoUtilTest, IntegerReading) {
  const struct {
    const char* text;
    std::int64_t value;
  } cases[] = {
      {"42", 42},
      {"  \t\n-17abc", -17},
      {"+8", 8},
      {"0042", 42},
      {"", 0},
      {"-", 0},
      {"x1", 0},
      {" 1 2", 1},
      {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
      {"9223372036854775808", std::numeric_limits<std::int64_t>::max()},
      {"99999999999999999999999", std::numeric_limits<std::int64_t>::max()},
      {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
      {"-9223372036854775809", std::numeric_limits<std::int64_t>::min()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ZarnCrossPromoUtil::integerReading(c.text), c.value) << '"' << c.text << '"';
  }
}

TEST_F(ZarnCrossPromoUtilTest, AppInstalledAsksOnlyForUrlsThatParse) {
  platform->addOpenableScheme("harbortales");
  EXPECT_TRUE(ZarnCrossPromoUtil::isAppInstalled("harbortales"));
  EXPECT_FALSE(ZarnCrossPromoUtil::isAppInstalled("duneriders"));
  EXPECT_EQ(platform->canOpenQueries(),
            (std::vector<std::string>{"harbortales://", "duneriders://"}));
  for (const char* hostile : {"", "harbor tales", "a/b", "../x", "1abc", "x\n"})
    EXPECT_FALSE(ZarnCrossPromoUtil::isAppInstalled(hostile)) << hostile;
  // Still the two queries from above: the six malformed names were turned down before the platform
  // was asked.
  EXPECT_EQ(platform->canOpenQueries().size(), 2u);
}

TEST_F(ZarnCrossPromoUtilTest, ClockIsTheDevicesSixtyFourBitSeconds) {
  // Above 2147483647, so a signed 32-bit clock value could not hold it.
  platform->setNowSeconds(4'102'444'800);  // 2100-01-01
  EXPECT_EQ(ZarnCrossPromoUtil::getCurrentTimeStampSeconds(), 4'102'444'800);
}

}  // namespace
}  // namespace zarn::test
