/*
 * Checks how a player record is read from JSON text by `fromText` and written back by `toText`.
 * Small texts sit in one table that drives a parameterised test: a case with a check function must
 * be read and pass it, a case without one must throw `JsonFormatError` with a given piece of text
 * in its message. The tests after it build or read a record, write it, and often read the result
 * again, which shows what a round trip keeps and what it changes. The last tests use very large or
 * very deep texts, where the reader has to finish or throw.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "src/zarn/data/JsonFields.h"
#include "src/zarn/models/adwallExternal/data/AdwallExternalPlayerData.h"
#include "src/zarn/models/adwallExternal/data/AdwallExternalProgressData.h"

namespace zarn {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Optional;

using Fields = std::vector<std::optional<std::string>>;

// Both ends of the signed 64-bit range must come back exactly. A reader that went through `double`
// would fail here, because 9223372036854775807 has no exact `double` and rounds up to 2^63.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// Keys come out in the map's own iteration order, so comparing the result with `ElementsAre`
// checks the order as well as the content.
std::vector<std::string> keysOf(const AdwallExternalPlayerData::ProgressMap& map) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : map) keys.push_back(key);
  return keys;
}

// Returns a reference into `player`, so the record must outlive its use. A missing record is
// reported as a failure that does not stop the test, and the caller goes on with a default record.
const AdwallExternalProgressData& entryOf(const AdwallExternalPlayerData& player,
                                          std::string_view key) {
  const auto* entry = player.prg.find(key);
  // There are two ways to have no record: the key is absent, which gives a null pointer, or the
  // key is there with an empty optional, which is how a JSON null is read.
  if (entry == nullptr || !entry->has_value()) {
    ADD_FAILURE() << "no progress record under " << key;
    // Static because a reference to it is returned; a plain local would be gone by then.
    static const AdwallExternalProgressData kNone;
    return kNone;
  }
  // The first star follows the pointer from `find`, the second opens the optional; both were
  // checked above.
  return **entry;
}

// One state file text: read (then checked), or refused naming what is wrong.
struct StateCase {
  // Also becomes the last part of the test's name, so it must be unique and hold only letters,
  // digits and underscores, as GoogleTest demands.
  std::string name;
  std::string text;
  std::function<void(const AdwallExternalPlayerData&)> check;  // empty: must be refused
  // A piece of text the exception's message must contain, such as the quoted name of the field at
  // fault. Left empty for a text that is read.
  std::string refusalMentions;
};

// GoogleTest finds this by argument lookup when it prints a parameter. Without it, failures would
// show the struct as raw bytes.
void PrintTo(const StateCase& c, std::ostream* os) {
  *os << c.name;
}

StateCase reads(std::string name, std::string text,
                std::function<void(const AdwallExternalPlayerData&)> check) {
  return {std::move(name), std::move(text), std::move(check), ""};
}

StateCase refused(std::string name, std::string text, std::string mentions) {
  // The null pointer makes an empty `std::function`, which tests as false and so selects the
  // refusal branch in the test body.
  return {std::move(name), std::move(text), nullptr, std::move(mentions)};
}

// The refused cases also pin down which name the message carries. A wrong field inside a progress
// record is named itself ("status"), a progress member that is no object is named by its key
// ("q"), and a bad list under "agd" by its key ("9"), not by "agd". A top level that is no object
// names the class, and text that does not parse gives "not a JSON document".
std::vector<StateCase> stateCases() {
  // Two cases stand on either side of the depth limit: 998 lists inside one object make 999 levels
  // and are read, while 1000 lists inside one object make 1001 levels and are refused.
  return {
      reads("EmptyObjectGivesEveryDefault", "{}",
            [](const AdwallExternalPlayerData& p) {
              EXPECT_EQ(p.id, "");
              EXPECT_EQ(p.ct, 0);  // not the current time: only a missing file gets that
              EXPECT_EQ(p.lu, 0);
              EXPECT_EQ(p.lp, "");
              EXPECT_TRUE(p.prg.empty());
              EXPECT_TRUE(p.agd.empty());
            }),
      reads("NullsGiveDefaults",
            R"({"id":null,"ct":null,"lu":null,"lp":null,"prg":null,"agd":null})",
            [](const AdwallExternalPlayerData& p) {
              EXPECT_EQ(p.id, "");
              EXPECT_EQ(p.ct, 0);
              EXPECT_EQ(p.lp, "");
              EXPECT_TRUE(p.prg.empty());
              EXPECT_TRUE(p.agd.empty());
            }),
      reads("EveryFieldTaken",
            R"({"id":"idA","ct":500,"lu":7,"lp":"x","prg":{"q1":{"id":"q1","status":1,)"
            R"("params":["7","shop"]}},"agd":{"9":["9","v1","45","300","880","idB"]}})",
            [](const AdwallExternalPlayerData& p) {
              EXPECT_EQ(p.id, "idA");
              EXPECT_EQ(p.ct, 500);
              EXPECT_EQ(p.lu, 7);
              EXPECT_EQ(p.lp, "x");
              EXPECT_EQ(entryOf(p, "q1").id, "q1");
              EXPECT_EQ(entryOf(p, "q1").status, 1);
              // `Optional` fails on an empty optional, so this demands that a list is present and
              // that it holds these elements.
              EXPECT_THAT(entryOf(p, "q1").params, Optional(ElementsAre("7", "shop")));
              // Leaves the lambda when the key is missing, so the next line cannot dereference
              // null.
              ASSERT_NE(p.agd.find("9"), nullptr);
              // The parentheses around the braced list are needed: the preprocessor would
              // otherwise take its commas as separators of macro arguments.
              EXPECT_EQ(*p.agd.find("9"), (Fields{"9", "v1", "45", "300", "880", "idB"}));
            }),
      reads("NumbersTruncatedTowardZero",
            R"({"ct":-1.5,"lu":2.9,"prg":{"q":{"status":2.9},"r":{"status":-0.5}}})",
            [](const AdwallExternalPlayerData& p) {
              // The fraction is cut off, neither floored nor rounded: -1.5 gives -1 and not -2,
              // 2.9 gives 2 and not 3, and -0.5 gives 0.
              EXPECT_EQ(p.ct, -1);
              EXPECT_EQ(p.lu, 2);
              EXPECT_EQ(entryOf(p, "q").status, 2);
              EXPECT_EQ(entryOf(p, "r").status, 0);
            }),
      reads("Int64LimitsAndExponentsTaken",
            R"({"ct":9223372036854775807,"lu":-9223372036854775808,)"
            R"("prg":{"q":{"status":1e3}}})",
            [](const AdwallExternalPlayerData& p) {
              EXPECT_EQ(p.ct, kMax);
              EXPECT_EQ(p.lu, kMin);
              // A number with an exponent is accepted for an integer field when it fits: 1e3 is
              // 1000. By contrast, 1e300 for "ct" is refused further down.
              EXPECT_EQ(entryOf(p, "q").status, 1000);
            }),
      reads("StatusOutsideItsRangeKeptAsRead", R"({"prg":{"q":{"status":17},"r":{"status":-3}}})",
            [](const AdwallExternalPlayerData& p) {
              // Reading does not clamp or reject a status; 17 and -3 stay as they are, so code
              // that uses a status must cope with such values.
              EXPECT_EQ(entryOf(p, "q").status, 17);
              EXPECT_EQ(entryOf(p, "r").status, -3);
            }),
      reads("ProgressDefaultsAndNullParamsGiveAnEmptyList",
            R"({"prg":{"a":{},"b":{"id":null,"status":null,"params":null},"c":{"params":[]}}})",
            [](const AdwallExternalPlayerData& p) {
              // A missing list, a null and an empty list all end as a list that is present and
              // empty. An empty optional in `params` would fail the matcher.
              for (std::string_view key : {"a", "b", "c"}) {
                EXPECT_EQ(entryOf(p, key).id, "") << key;
                EXPECT_EQ(entryOf(p, key).status, 0) << key;
                EXPECT_THAT(entryOf(p, key).params, Optional(ElementsAre())) << key;
              }
            }),
      reads("NullProgressMemberIsAnEmptyEntry", R"({"prg":{"a":null,"b":{"id":"b"}}})",
            [](const AdwallExternalPlayerData& p) {
              // The null member still takes its place in the order; it is neither skipped nor
              // turned into a default record.
              EXPECT_THAT(keysOf(p.prg), ElementsAre("a", "b"));
              ASSERT_NE(p.prg.find("a"), nullptr);
              EXPECT_FALSE(p.prg.find("a")->has_value());
            }),
      reads("ProgressKeptInDocumentOrder", R"({"prg":{"z":{},"a":{},"m":{}}})",
            [](const AdwallExternalPlayerData& p) {
              // A map sorted by key would give a, m, z here.
              EXPECT_THAT(keysOf(p.prg), ElementsAre("z", "a", "m"));
            }),
      reads("AllGamesKeepNullsAndOddLengths", R"({"agd":{"9":["9",null,"x"],"5":[],"3":[null]}})",
            [](const AdwallExternalPlayerData& p) {
              // Unlike "params", these lists may hold nulls, and no length is demanded: 3, 0 and 1
              // elements are all taken.
              EXPECT_EQ(*p.agd.find("9"), (Fields{"9", std::nullopt, "x"}));
              EXPECT_EQ(*p.agd.find("5"), Fields{});
              // One element that is empty, which differs from the empty list on the line above.
              EXPECT_EQ(*p.agd.find("3"), Fields{std::nullopt});
            }),
      reads("UnknownKeysIgnored", R"({"id":"a","extra":[1,{"x":2}],"prg":{"q":{"more":true}}})",
            [](const AdwallExternalPlayerData& p) {
              EXPECT_EQ(p.id, "a");
              // Unknown members are dropped and missing ones are written with their defaults, so
              // reading and writing a text does not have to give the same text back.
              EXPECT_EQ(p.toText(),
                        R"({"id":"a","ct":0,"lu":0,"lp":"","prg":{"q":{"id":"","status":0,)"
                        R"("params":[]}},"agd":{}})");
            }),
      reads("KeysMatchCaseExactly", R"({"ID":"a","Ct":5})",
            [](const AdwallExternalPlayerData& p) {
              EXPECT_EQ(p.id, "");
              EXPECT_EQ(p.ct, 0);
            }),
      reads("DeepUnknownMemberWithinTheLimitRead",
            R"({"id":"a","x":)" + std::string(998, '[') + std::string(998, ']') + "}",
            [](const AdwallExternalPlayerData& p) { EXPECT_EQ(p.id, "a"); }),

      refused("IdAsNumber", R"({"id":5})", "\"id\""),
      refused("CtAsText", R"({"ct":"500"})", "\"ct\""),
      refused("LuAsBoolean", R"({"lu":true})", "\"lu\""),
      refused("LpAsList", R"({"lp":[]})", "\"lp\""),
      refused("CtAboveInt64", R"({"ct":9223372036854775808})", "\"ct\""),
      refused("CtHugeDouble", R"({"ct":1e300})", "\"ct\""),
      refused("PrgAsList", R"({"prg":[]})", "\"prg\""),
      refused("PrgMemberAsText", R"({"prg":{"q":"started"}})", "\"q\""),
      refused("PrgMemberAsList", R"({"prg":{"q":[]}})", "\"q\""),
      refused("StatusAsText", R"({"prg":{"q":{"status":"1"}}})", "\"status\""),
      refused("ProgressIdAsNumber", R"({"prg":{"q":{"id":1}}})", "\"id\""),
      refused("ParamsAsText", R"({"prg":{"q":{"params":"7"}}})", "\"params\""),
      refused("ParamsHoldingANumber", R"({"prg":{"q":{"params":["7",8]}}})", "\"params\""),
      refused("ParamsHoldingANull", R"({"prg":{"q":{"params":["7",null]}}})", "\"params\""),
      refused("AgdAsList", R"({"agd":[]})", "\"agd\""),
      refused("AgdValueNull", R"({"agd":{"9":null}})", "\"9\""),
      refused("AgdValueText", R"({"agd":{"9":"9:v1"}})", "\"9\""),
      refused("AgdElementNumber", R"({"agd":{"9":["9",1]}})", "\"9\""),
      refused("AgdElementObject", R"({"agd":{"9":[{}]}})", "\"9\""),
      refused("LastBadFieldStillRefusesAll",
              R"({"id":"a","ct":1,"prg":{"q":{}},"agd":{"9":["9"],"8":[false]}})", "\"8\""),
      refused("TopLevelList", "[]", "AdwallExternalPlayerData"),
      refused("TopLevelText", R"("x")", "AdwallExternalPlayerData"),
      refused("TopLevelNull", "null", "AdwallExternalPlayerData"),
      refused("EmptyText", "", "not a JSON document"),
      refused("Garbage", "\x01\xff garbage {", "not a JSON document"),
      refused("Truncated", R"({"id":"a","prg":{"q":{"id":)", "not a JSON document"),
      refused("TrailingGarbage", R"({"id":"a"}x)", "not a JSON document"),
      refused("TwoDocuments", R"({}{})", "not a JSON document"),
      refused("TrailingComma", R"({"id":"a",})", "not a JSON document"),
      refused("Comment", R"({"id":"a"/* c */})", "not a JSON document"),
      refused("NotUtf8InAText", "{\"id\":\"\xc3\x28\"}", "not a JSON document"),
      refused("NotUtf8InAKey", "{\"\xff\":1}", "not a JSON document"),
      refused("OverlongUtf8", "{\"id\":\"\xc0\xaf\"}", "not a JSON document"),
      refused("NestedDeeperThanTheLimit",
              R"({"x":)" + std::string(1000, '[') + std::string(1000, ']') + "}",
              "not a JSON document"),
  };
}

class StateFileReading : public ::testing::TestWithParam<StateCase> {};

TEST_P(StateFileReading, FollowsTheStrictRules) {
  const StateCase& c = GetParam();
  // An exception thrown while reading a text that should be accepted is not caught here;
  // GoogleTest reports it as a failure of that case.
  if (c.check) {
    c.check(AdwallExternalPlayerData::fromText(c.text));
    return;
  }
  // Caught by hand rather than with `EXPECT_THROW`, because the message has to be examined too.
  try {
    (void)AdwallExternalPlayerData::fromText(c.text);
    FAIL() << "read a record from " << c.text;
  } catch (const JsonFormatError& e) {
    EXPECT_THAT(e.what(), HasSubstr(c.refusalMentions));
  }
}

INSTANTIATE_TEST_SUITE_P(Texts, StateFileReading, ::testing::ValuesIn(stateCases()),
                         [](const auto& info) { return info.param.name; });

TEST(StateFileWriting, FixedKeyOrderWhateverTheOrderRead) {
  // The members stand in reverse order here. Writing puts the fields in their fixed order, while
  // the entries "q" and "e" inside "prg" keep the order in which they were read.
  const auto player = AdwallExternalPlayerData::fromText(
      R"({"agd":{"9":["9",null]},"prg":{"q":{"params":["7"],"status":2,"id":"q"},"e":null},)"
      R"("lp":"p","lu":3,"ct":4,"id":"i"})");
  EXPECT_EQ(player.toText(),
            R"({"id":"i","ct":4,"lu":3,"lp":"p","prg":{"q":{"id":"q","status":2,"params":["7"]},)"
            R"("e":null},"agd":{"9":["9",null]}})");
}

// An empty optional is written as null, but null is read as an empty list, so the text changes
// once, from null to [].
TEST(StateFileWriting, NoParamsListWritesNullAndReadsBackAsAnEmptyList) {
  AdwallExternalPlayerData player;
  player.prg.insert_or_assign("q", AdwallExternalProgressData{"q", 1, std::nullopt});
  EXPECT_EQ(player.toText(),
            R"({"id":"","ct":0,"lu":0,"lp":"","prg":{"q":{"id":"q","status":1,"params":null}},)"
            R"("agd":{}})");
  const auto again = AdwallExternalPlayerData::fromText(player.toText());
  EXPECT_THAT(entryOf(again, "q").params, Optional(ElementsAre()));
  EXPECT_THAT(again.toText(), HasSubstr(R"("params":[])"));
}

TEST(StateFileWriting, RoundTripKeepsEveryValueAndOrder) {
  AdwallExternalPlayerData player;
  player.id = "0f8fad5b-d9cb-469f-a165-70867728950e";
  player.ct = kMin;
  player.lu = kMax;
  // Holds characters that JSON must escape (tab, quotes, backslash) and a multi-byte UTF-8
  // character.
  player.lp = "tab\t\"quote\" \\ \xe2\x82\xac";
  // The list is empty but present. With an empty optional, the second text would show [] in place
  // of null and the comparison of texts below would fail.
  player.prg.insert_or_assign("z", AdwallExternalProgressData{"z", 4, std::vector<std::string>{}});
  player.prg.insert_or_assign("a", std::nullopt);
  player.prg.insert_or_assign("m", AdwallExternalProgressData{"m", 2, {{"7", "a:b", ""}}});
  // A null next to an empty text: the two must stay distinct through the round trip.
  player.agd.insert_or_assign("9", Fields{"9", std::nullopt, ""});
  player.agd.insert_or_assign("1", Fields{});

  const std::string text = player.toText();
  const auto again = AdwallExternalPlayerData::fromText(text);
  // Equal texts alone would not show a value already lost in the first writing, so the checks
  // below compare the record itself with what was put in.
  EXPECT_EQ(again.toText(), text);
  EXPECT_EQ(again.lp, player.lp);
  EXPECT_THAT(keysOf(again.prg), ElementsAre("z", "a", "m"));
  EXPECT_FALSE(again.prg.find("a")->has_value());
  EXPECT_EQ(*again.agd.find("9"), (Fields{"9", std::nullopt, ""}));
}

TEST(ProgressRecordReading, ReadsFromAnObjectAndWritesInOrder) {
  const auto document = boost::json::parse(R"({"params":["1","b"],"status":3.7,"id":"q"})");
  // `get_object` gives a reference into `document`, which is a named variable so that it lives
  // through the call.
  const auto record = AdwallExternalProgressData::fromJson(document.get_object());
  EXPECT_EQ(boost::json::serialize(record.toJson()), R"({"id":"q","status":3,"params":["1","b"]})");
  EXPECT_THROW(
      AdwallExternalProgressData::fromJson(boost::json::parse(R"({"params":[[]]})").get_object()),
      JsonFormatError);
}

// Texts of 10 MiB: a well-formed one is read whole, a cut or a deep one is refused.
TEST(StateFileBadInput, HugeTexts) {
  const std::size_t kTenMiB = 10u << 20;
  const std::string lp(kTenMiB, 'x');
  const auto big = AdwallExternalPlayerData::fromText(R"({"id":"a","lp":")" + lp + R"("})");
  EXPECT_EQ(big.lp.size(), kTenMiB);

  std::string many = R"({"prg":{)";
  for (int i = 0; many.size() < kTenMiB; ++i) {
    // The running number makes each key distinct, so that no entry replaces another and the final
    // size counts all of them.
    many += "\"q" + std::to_string(i) + R"(":{"id":"q","status":1,"params":["7","home"]},)";
  }
  // Overwrites the comma after the last entry with the brace that closes "prg"; the next line
  // closes the outer object.
  many.back() = '}';
  many += '}';
  const auto manyEntries = AdwallExternalPlayerData::fromText(many);
  // An entry with a six-digit number takes 54 bytes, so 10 MiB hold roughly 190,000 of them, well
  // above this bound.
  EXPECT_GT(manyEntries.prg.size(), 100000u);

  // Only the final brace is missing, after all entries have been seen; the reader must still throw
  // rather than return what it has.
  EXPECT_THROW(AdwallExternalPlayerData::fromText(many.substr(0, many.size() - 1)),
               JsonFormatError);
  EXPECT_THROW(AdwallExternalPlayerData::fromText(std::string(kTenMiB, '[')), JsonFormatError);
  // The byte 0xFF never occurs in UTF-8.
  EXPECT_THROW(AdwallExternalPlayerData::fromText(std::string(kTenMiB, '\xff')), JsonFormatError);
}

TEST(StateFileBadInput, HundredThousandLevelsRefusedWithoutStackGrowth) {
  // Lists and objects are tried separately, as each is its own way to nest. The text is never
  // closed, but a reader that recursed once per level could exhaust the stack before reaching its
  // end.
  for (const std::string& open : {std::string("["), std::string(R"({"a":)")}) {
    std::string text = R"({"prg":)";
    for (int i = 0; i < 100000; ++i) text += open;
    EXPECT_THROW(AdwallExternalPlayerData::fromText(text), JsonFormatError) << open;
  }
}

}  // namespace
}  // namespace zarn
