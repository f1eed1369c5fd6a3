/*
 * Checks how the configuration records are read from JSON and written back, and how the ordered
 * map beneath them behaves. Reading cases pair a document with a record type and either check the
 * fields or expect a JsonFormatError whose message names the culprit. Writing cases turn a full
 * document into a record and back and compare the text. Helpers hide the record type behind
 * std::function, so cases for different records share one table and one test body. The last test
 * covers the map operations directly.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <cstdint>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "src/zarn/data/AdwallInitParams.h"
#include "src/zarn/data/JsonFields.h"
#include "src/zarn/data/OrderedMap.h"
#include "src/zarn/data/ZarnCallbackInfo.h"
#include "src/zarn/models/adwall/data/adwallV2/AdwallV2Feature.h"
#include "src/zarn/models/adwall/data/adwallV2/AdwallV2Global.h"
#include "src/zarn/models/adwall/data/adwallV2/AdwallV2GlobalQuests.h"
#include "src/zarn/models/adwall/data/adwallV2/AdwallV2Local.h"
#include "src/zarn/models/adwall/data/adwallV2/AdwallV2LocalQuests.h"
#include "src/zarn/models/adwall/data/adwallV2/AdwallV2VersionConfig.h"

namespace zarn {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The edges of the range an integer field can hold; the number cases test values at these limits
// and just beyond them.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// Returns the keys in iteration order without sorting, so that a test can compare them with the
// order in the document.
template <class V>
std::vector<std::string> keysOf(const OrderedMap<V>& map) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : map) keys.push_back(key);
  return keys;
}

// One document read into one record type: accepted (then checked) or rejected.
struct ReadCase {
  // The name becomes part of the test name, so it must be unique and use only letters, digits and
  // underscores.
  std::string name;
  std::string document;
  // Reads the document as one fixed record type and runs the checks. A refused document shows
  // itself as an exception thrown from this call.
  std::function<void(const boost::json::value&)> read;
  std::string rejectMentions;  // empty: the document must be accepted
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name; without it the
// message would show the raw bytes of the struct.
void PrintTo(const ReadCase& c, std::ostream* os) {
  *os << c.name;
}

// R has to be given explicitly, because it cannot be deduced from a lambda passed as a
// std::function. The empty last member marks the case as one that must be read.
template <class R>
ReadCase accept(std::string name, std::string document, std::function<void(const R&)> check) {
  return {std::move(name), std::move(document),
          [check](const boost::json::value& v) { check(R::fromJson(v)); }, ""};
}

// The record is thrown away, since only the exception matters. The mentions text must not be
// empty, or the test would treat the case as a document to accept.
template <class R>
ReadCase reject(std::string name, std::string document, std::string mentions) {
  return {std::move(name), std::move(document),
          [](const boost::json::value& v) { (void)R::fromJson(v); }, std::move(mentions)};
}

// One overload per record lets defaultsOf choose the right checks by type. Note the defaults that
// are not zero or empty: the ids are -1 and viewEnabled is true.
void expectDefaults(const AdwallInitParams& r) {
  EXPECT_EQ(r.gameId, -1);
  EXPECT_EQ(r.gameName, "");
  EXPECT_EQ(r.clientId, -1);
  EXPECT_TRUE(r.callbacks.empty());
  EXPECT_FALSE(r.isTablet);
  EXPECT_EQ(r.country, "");
  EXPECT_FALSE(r.isPayer);
  EXPECT_EQ(r.installTime, 0);
  EXPECT_FALSE(r.enableAutoTrigger);
  EXPECT_TRUE(r.viewEnabled);
  EXPECT_EQ(r.build, 0);
  EXPECT_FALSE(r.relayAdwallStateInfo);
}

void expectDefaults(const ZarnCallbackInfo& r) {
  EXPECT_FALSE(r.exit);
  EXPECT_TRUE(r.callback.is_null());
}

// The default version is -1, so an answer without a version can be told apart from version 0.
void expectDefaults(const AdwallV2VersionConfig& r) {
  EXPECT_EQ(r.name, "");
  EXPECT_EQ(r.desc, "");
  EXPECT_EQ(r.version, -1);
  EXPECT_EQ(r.env, "");
  EXPECT_TRUE(r.filter.empty());
  EXPECT_EQ(r.publicationDate, "");
}

void expectDefaults(const AdwallV2Global& r) {
  EXPECT_EQ(r.configVersion, 0);
  EXPECT_EQ(r.publicationDate, "");
  EXPECT_TRUE(r.quests.empty());
}

void expectDefaults(const AdwallV2GlobalQuests& r) {
  EXPECT_EQ(r.questId, "");
  EXPECT_EQ(r.d, "");
  EXPECT_EQ(r.cli, -1);
  EXPECT_EQ(r.qt, "");
  EXPECT_TRUE(r.col.empty());
  EXPECT_EQ(r.gh, -1);
  EXPECT_TRUE(r.pa.empty());
  // rq is held by pointer and must point to an empty list even when the key is missing. The
  // assertion leaves this helper early, so the next line does not dereference a null pointer.
  ASSERT_NE(r.rq, nullptr);
  EXPECT_TRUE(r.rq->empty());
  EXPECT_TRUE(r.cr.empty());
}

void expectDefaults(const AdwallV2Local& r) {
  EXPECT_EQ(r.configVersion, 0);
  EXPECT_EQ(r.publicationDate, "");
  EXPECT_TRUE(r.features.empty());
}

void expectDefaults(const AdwallV2Feature& r) {
  EXPECT_TRUE(r.quests.empty());
  EXPECT_TRUE(r.contents.empty());
}

// A quest without these keys gets priority 10000 and is not enabled, so a document has to enable
// it explicitly.
void expectDefaults(const AdwallV2LocalQuests& r) {
  EXPECT_EQ(r.priority, 10000);
  EXPECT_EQ(r.enabled, 0);
  EXPECT_EQ(r.minBuild, 0);
  EXPECT_EQ(r.re, "");
  EXPECT_TRUE(r.custom.empty());
  EXPECT_TRUE(r.attribution.empty());
}

// An empty object and an object whose every listed key is null both give the defaults.
template <class R>
std::vector<ReadCase> defaultsOf(const std::string& record, const std::string& allNull) {
  // The call picks the expectDefaults overload for R. For "Global" the two cases are named
  // GlobalDefaultsFromEmptyObject and GlobalDefaultsFromNulls.
  auto check = [](const R& r) { expectDefaults(r); };
  return {accept<R>(record + "DefaultsFromEmptyObject", "{}", check),
          accept<R>(record + "DefaultsFromNulls", allNull, check)};
}

std::vector<ReadCase> readCases() {
  std::vector<ReadCase> cases;
  // Takes the vector by value and moves its cases out, so each group below can be a temporary.
  auto add = [&cases](std::vector<ReadCase> more) {
    for (auto& c : more) cases.push_back(std::move(c));
  };

  // Null counts as missing when it stands directly under a listed key. Inside a list or as a
  // record in a map it is refused, as RejectsNullElementInList and RejectsNullRecordInMap show. A
  // new field should be added to the null list here and to the matching expectDefaults.
  add(defaultsOf<AdwallInitParams>(
      "InitParams",
      R"({"gameId":null,"gameName":null,"clientId":null,"callbacks":null,"isTablet":null,
          "country":null,"isPayer":null,"installTime":null,"enableAutoTrigger":null,
          "viewEnabled":null,"build":null,"relayAdwallStateInfo":null})"));
  add(defaultsOf<ZarnCallbackInfo>("CallbackInfo", R"({"exit":null,"callback":null})"));
  add(defaultsOf<AdwallV2VersionConfig>(
      "VersionConfig",
      R"({"name":null,"desc":null,"version":null,"env":null,"filter":null,
          "publicationDate":null})"));
  add(defaultsOf<AdwallV2Global>("Global",
                                 R"({"configVersion":null,"publicationDate":null,"quests":null})"));
  add(defaultsOf<AdwallV2GlobalQuests>(
      "GlobalQuests",
      R"({"questId":null,"d":null,"cli":null,"qt":null,"col":null,"gh":null,"pa":null,
          "rq":null,"cr":null})"));
  add(defaultsOf<AdwallV2Local>(
      "Local", R"({"configVersion":null,"publicationDate":null,"features":null})"));
  add(defaultsOf<AdwallV2Feature>("Feature", R"({"quests":null,"contents":null})"));
  add(defaultsOf<AdwallV2LocalQuests>(
      "LocalQuests",
      R"({"priority":null,"enabled":null,"minBuild":null,"re":null,"custom":null,
          "attribution":null})"));

  add({
      // What the host bridge sends.
      accept<AdwallInitParams>("InitParamsFromBridge", R"({"gameId":77,"clientId":3,"build":120})",
                               [](const AdwallInitParams& r) {
                                 EXPECT_EQ(r.gameId, 77);
                                 EXPECT_EQ(r.clientId, 3);
                                 EXPECT_EQ(r.build, 120);
                                 EXPECT_TRUE(r.viewEnabled);
                                 EXPECT_EQ(r.country, "");
                               }),

      // Integers: truncation toward zero and the edges of the 64-bit range.
      accept<AdwallV2LocalQuests>("TruncatesPositiveFraction", R"({"priority":5.9,"enabled":2})",
                                  [](const AdwallV2LocalQuests& r) {
                                    // The fraction is cut off, not rounded: 5.9 gives 5, and -5.9
                                    // below gives -5 where rounding down would give -6.
                                    EXPECT_EQ(r.priority, 5);
                                    EXPECT_EQ(r.enabled, 2);
                                  }),
      accept<AdwallV2LocalQuests>("TruncatesNegativeFraction", R"({"priority":-5.9})",
                                  [](const AdwallV2LocalQuests& r) { EXPECT_EQ(r.priority, -5); }),
      accept<AdwallV2VersionConfig>(
          "ReadsWholeDouble", R"({"version":3.0})",
          [](const AdwallV2VersionConfig& r) { EXPECT_EQ(r.version, 3); }),
      accept<AdwallV2VersionConfig>(
          "ReadsExponent", R"({"version":1e3})",
          [](const AdwallV2VersionConfig& r) { EXPECT_EQ(r.version, 1000); }),
      accept<AdwallV2VersionConfig>(
          "KeepsNegativeVersion", R"({"version":-7})",
          [](const AdwallV2VersionConfig& r) { EXPECT_EQ(r.version, -7); }),
      accept<AdwallInitParams>("TruncatesGameId", R"({"gameId":12.7})",
                               [](const AdwallInitParams& r) { EXPECT_EQ(r.gameId, 12); }),
      accept<AdwallInitParams>("ReadsInt64Limits",
                               R"({"gameId":9223372036854775807,"clientId":-9223372036854775808,
              "build":-9.223372036854775808e18})",
                               [](const AdwallInitParams& r) {
                                 // Both limits are accepted, and the lower one also when written
                                 // with an exponent, as -9.223372036854775808e18 is exactly -2^63.
                                 // One step beyond either limit is refused instead of wrapping
                                 // around.
                                 EXPECT_EQ(r.gameId, kMax);
                                 EXPECT_EQ(r.clientId, kMin);
                                 EXPECT_EQ(r.build, kMin);
                               }),
      reject<AdwallInitParams>("RejectsUnsignedAboveInt64", R"({"gameId":9223372036854775808})",
                               "gameId"),
      reject<AdwallInitParams>("RejectsIntegerBelowInt64", R"({"build":-9223372036854775809})",
                               "build"),
      accept<AdwallV2LocalQuests>("TruncatesTheExactValue",
                                  R"({"priority":3.9999999999999999,"enabled":0.9999999999999999,
              "minBuild":9.223372036854775e18})",
                                  [](const AdwallV2LocalQuests& r) {
                                    // Going through a double would change two of these values. The
                                    // double nearest to 3.9999999999999999 is 4, but the result
                                    // must be 3. Doubles of the size of 9.223372036854775e18 lie
                                    // 1024 apart, so the nearest one ends in 4784 and not in 5000.
                                    EXPECT_EQ(r.priority, 3);
                                    EXPECT_EQ(r.enabled, 0);
                                    EXPECT_EQ(r.minBuild, 9223372036854775000);
                                  }),
      accept<AdwallInitParams>("KeepsZeroWithAnExponentAsZero",
                               R"({"callbacks":{"c":{"callback":0e322}}})",
                               [](const AdwallInitParams& r) {
                                 const ZarnCallbackInfo* c = r.callbacks.find("c");
                                 ASSERT_NE(c, nullptr);
                                 // The callback keeps its JSON value unconverted, so the kind is
                                 // visible here: zero with a large exponent must stay a double
                                 // equal to 0. The kind is checked first because get_double
                                 // requires it.
                                 ASSERT_TRUE(c->callback.is_double());
                                 EXPECT_EQ(c->callback.get_double(), 0.0);
                               }),
      reject<AdwallV2VersionConfig>("RejectsHugeDouble", R"({"version":1e300})", "version"),
      reject<AdwallV2LocalQuests>("RejectsHugeNegativeDouble", R"({"minBuild":-1e300})",
                                  "minBuild"),
      reject<AdwallV2LocalQuests>("RejectsDoubleAtTwoToThe63",
                                  R"({"priority":9.223372036854775808e18})", "priority"),

      // A value of the wrong kind rejects the record, consulted field or not.
      reject<AdwallV2VersionConfig>("RejectsStringInInteger", R"({"version":"3"})", "version"),
      reject<AdwallV2LocalQuests>("RejectsBooleanInInteger", R"({"enabled":true})", "enabled"),
      reject<AdwallInitParams>("RejectsNumberInText", R"({"country":1})", "country"),
      reject<AdwallInitParams>("RejectsStringInBoolean", R"({"isTablet":"false"})", "isTablet"),
      reject<AdwallV2GlobalQuests>("RejectsObjectForList", R"({"col":{}})", "col"),
      reject<AdwallV2GlobalQuests>("RejectsNullElementInList", R"({"col":["de",null]})", "col"),
      reject<AdwallV2VersionConfig>("RejectsArrayForTextMap", R"({"filter":["a"]})", "filter"),
      reject<AdwallV2Global>("RejectsArrayForRecordMap", R"({"quests":[]})", "quests"),
      reject<AdwallV2Global>("RejectsNumberElementInCol", R"({"quests":{"q1":{"col":["de",7]}}})",
                             "col"),
      reject<AdwallV2Global>("RejectsNumberValueInPa",
                             R"({"quests":{"q1":{"pa":{"appId":"a","mmpView":3}}}})", "pa"),
      reject<AdwallV2Global>("RejectsNullRecordInMap", R"({"quests":{"q1":{},"q2":null}})", "q2"),
      reject<AdwallV2Local>("RejectsArrayRecordInMap", R"({"features":{"default":[]}})", "default"),
      reject<AdwallInitParams>("RejectsBadCallbackEntry", R"({"callbacks":{"c":{"exit":"yes"}}})",
                               "exit"),
      reject<AdwallV2Local>("RejectsBadFieldDeepInside",
                            R"({"configVersion":3,"features":{
                                  "default":{"contents":{"q1":{"priority":1}}},
                                  "shop":{"contents":{"q1":{},"q2":{"minBuild":"5"}}}}})",
                            "minBuild"),

      // The top level must be an object.
      reject<AdwallV2Global>("RejectsTopLevelArray", "[]", "AdwallV2Global"),
      reject<AdwallInitParams>("RejectsTopLevelString", R"("x")", "AdwallInitParams"),
      reject<AdwallV2VersionConfig>("RejectsTopLevelNumber", "3", "AdwallV2VersionConfig"),
      reject<AdwallV2Local>("RejectsTopLevelNull", "null", "AdwallV2Local"),

      // Unlisted keys, including keys differing only in case, are ignored at every level.
      accept<AdwallV2Local>("IgnoresUnknownKeys",
                            R"({"Configversion":"x","extra":[null],"configVersion":4,
              "features":{"default":{"weird":{"a":1},"Contents":7,
                "contents":{"q1":{"PRIORITY":"high","priority":3,"note":null}}}}})",
                            [](const AdwallV2Local& r) {
                              // "Configversion" holds a string and would fail if case were
                              // ignored. The same goes for "Contents":7 and "PRIORITY":"high"
                              // further down, so reading 4 and 3 shows that key names are matched
                              // exactly.
                              EXPECT_EQ(r.configVersion, 4);
                              const AdwallV2Feature* feature = r.features.find("default");
                              // find returns a null pointer for a missing key, so each lookup is
                              // asserted before the next line follows the pointer.
                              ASSERT_NE(feature, nullptr);
                              const AdwallV2LocalQuests* quest = feature->contents.find("q1");
                              ASSERT_NE(quest, nullptr);
                              EXPECT_EQ(quest->priority, 3);
                            }),

      // Maps and lists keep document order.
      accept<AdwallV2Global>(
          "KeepsDocumentOrder",
          R"({"quests":{"zeta":{"col":["DE","at"],"pa":{"z":"1","a":"2","m":"3"},"rq":["b","a"]},
                        "alpha":{},"mid":{}}})",
          [](const AdwallV2Global& r) {
            // The keys are deliberately out of alphabetical order; a sorted map would give alpha,
            // mid, zeta and fail. The lists also keep the case of their text, as "DE" next to "at"
            // shows.
            EXPECT_THAT(keysOf(r.quests), ElementsAre("zeta", "alpha", "mid"));
            const AdwallV2GlobalQuests* zeta = r.quests.find("zeta");
            ASSERT_NE(zeta, nullptr);
            EXPECT_THAT(zeta->col, ElementsAre("DE", "at"));
            EXPECT_THAT(keysOf(zeta->pa), ElementsAre("z", "a", "m"));
            EXPECT_EQ(*zeta->pa.find("a"), "2");
            EXPECT_THAT(*zeta->rq, ElementsAre("b", "a"));
          }),
      accept<AdwallInitParams>(
          "KeepsCallbackValues",
          R"({"callbacks":{"second":{"exit":true,"callback":[1,"x",null]},"first":{}}})",
          [](const AdwallInitParams& r) {
            EXPECT_THAT(keysOf(r.callbacks), ElementsAre("second", "first"));
            const ZarnCallbackInfo* second = r.callbacks.find("second");
            ASSERT_NE(second, nullptr);
            EXPECT_TRUE(second->exit);
            // A callback may be any JSON value and is kept whole, so the comparison is against a
            // parsed array with mixed kinds, the null included.
            EXPECT_EQ(second->callback, boost::json::parse(R"([1,"x",null])"));
          }),
  });
  return cases;
}

// An empty fixture that only ties the cases to the test body; it holds no state shared between
// cases.
class ConfigRecordReading : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ConfigRecordReading, FollowsTheReadingRules) {
  const ReadCase& c = GetParam();
  // Parsed outside the try block, so a document that does not parse fails the test and is not
  // mistaken for a refusal by the record.
  const boost::json::value document = parseDocument(c.document);
  if (c.rejectMentions.empty()) {
    c.read(document);
    return;
  }
  // Only JsonFormatError counts as a refusal. Any other exception escapes and GoogleTest reports
  // it as a failure, and a document that is read without one reaches ADD_FAILURE.
  try {
    c.read(document);
    ADD_FAILURE() << "document was accepted";
  } catch (const JsonFormatError& e) {
    // The message must contain the field or key at fault, or the record's type name when the top
    // level is not an object. For minBuild deep inside the "shop" feature the test looks for
    // "minBuild".
    EXPECT_THAT(e.what(), HasSubstr(c.rejectMentions));
  }
}

INSTANTIATE_TEST_SUITE_P(Documents, ConfigRecordReading, ::testing::ValuesIn(readCases()),
                         [](const auto& info) { return info.param.name; });

// Writing back gives every field under its key, in declaration order, nested records included.
struct WriteCase {
  // Holds the record type inside roundTrip, in the same way as ReadCase, so that different records
  // fit into one list.
  std::string name;
  std::function<std::string(const boost::json::value&)> roundTrip;
  std::string document;  // compact, every key in order, no defaults
};

void PrintTo(const WriteCase& c, std::ostream* os) {
  *os << c.name;
}

// Any field that the reader misses or the writer leaves out changes the resulting text, so one
// comparison covers both directions.
template <class R>
std::string roundTrip(const boost::json::value& v) {
  return boost::json::serialize(R::fromJson(v).toJson());
}

class ConfigRecordWriting : public ::testing::TestWithParam<WriteCase> {};

TEST_P(ConfigRecordWriting, WritesEveryFieldInOrder) {
  const WriteCase& c = GetParam();
  // Compares text and not JSON values, so key order and spacing count too. A field that was not
  // read would come back as its default: "viewEnabled":false would turn into true and the texts
  // would differ.
  EXPECT_EQ(c.roundTrip(boost::json::parse(c.document)), c.document);
}

// Nested records are covered through the ones that contain them: callbacks through InitParams,
// quests through Global, features and their contents through Local. The adjacent string pieces
// join without line breaks, which keeps the expected text compact.
INSTANTIATE_TEST_SUITE_P(
    Records, ConfigRecordWriting,
    ::testing::Values(
        WriteCase{"InitParams", roundTrip<AdwallInitParams>,
                  R"({"gameId":7,"gameName":"g","clientId":3,)"
                  R"("callbacks":{"c":{"exit":true,"callback":{"k":[1,2]}}},"isTablet":true,)"
                  R"("country":"DE","isPayer":true,"installTime":1700000000,)"
                  R"("enableAutoTrigger":true,"viewEnabled":false,"build":12,)"
                  R"("relayAdwallStateInfo":true})"},
        WriteCase{"VersionConfig", roundTrip<AdwallV2VersionConfig>,
                  R"({"name":"n","desc":"d","version":5,"env":"prod",)"
                  R"("filter":{"b":"1","a":"2"},"publicationDate":"2024-01-01"})"},
        WriteCase{"Global", roundTrip<AdwallV2Global>,
                  R"({"configVersion":5,"publicationDate":"p","quests":{"q2":{"questId":"q2",)"
                  R"("d":"desc","cli":3,"qt":"installXGame","col":["DE","fr"],"gh":42,)"
                  R"("pa":{"mmpView":"v","appId":"1"},"rq":["r1"],"cr":{"icon":"i"}}}})"},
        WriteCase{"Local", roundTrip<AdwallV2Local>,
                  R"({"configVersion":2,"publicationDate":"p","features":{"default":{)"
                  R"("quests":["q2"],"contents":{"q2":{"priority":1,"enabled":1,)"
                  R"("minBuild":100,"re":"x","custom":{"k":"v"},"attribution":["a1","a2"]}}}}})"}),
    [](const auto& info) { return info.param.name; });

// The operations a merge relies on: lookup, replacing a value in place, stable order.
TEST(OrderedMapTest, ChangesValuesInPlaceAndKeepsFirstPosition) {
  OrderedMap<std::vector<std::string>> map;
  // insert_or_assign returns true for a new key and false when it replaces a value. Assigning "a"
  // again below therefore returns false, and "a" keeps its first position although its value is
  // now A2.
  EXPECT_TRUE(map.insert_or_assign("a", {"A"}));
  EXPECT_TRUE(map.insert_or_assign("b", {"B"}));
  EXPECT_TRUE(map.insert_or_assign("c", {"C"}));
  EXPECT_FALSE(map.insert_or_assign("a", {"A2"}));

  ASSERT_NE(map.find("b"), nullptr);
  *map.find("b") = {"b"};
  // modify runs the function on the stored value and reports whether the key exists. For a missing
  // key the function must not run at all, which the FAIL inside it checks.
  EXPECT_TRUE(map.modify("c", [](std::vector<std::string>& v) { v.push_back("c"); }));
  EXPECT_FALSE(map.modify("missing", [](std::vector<std::string>&) { FAIL(); }));

  // The copy is taken before "a" is cleared in the original. It must still hold A2 afterwards, so
  // the two maps may not show each other's later changes.
  const OrderedMap<std::vector<std::string>> copy = map;
  map.modify("a", [](std::vector<std::string>& v) { v.clear(); });

  EXPECT_EQ(copy.size(), 3u);
  EXPECT_THAT(keysOf(copy), ElementsAre("a", "b", "c"));
  EXPECT_THAT(*copy.find("a"), ElementsAre("A2"));
  EXPECT_THAT(*copy.find("b"), ElementsAre("b"));
  EXPECT_THAT(*copy.find("c"), ElementsAre("C", "c"));
  EXPECT_TRUE(map.find("a")->empty());
  // Looking up a missing key must not add it, and it gives false or a null pointer instead of an
  // exception.
  EXPECT_FALSE(copy.contains("missing"));
  EXPECT_EQ(copy.find("missing"), nullptr);
}

}  // namespace
}  // namespace zarn
