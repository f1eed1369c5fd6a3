/*
 * Exercises the two text formats of CrossGameEncoding: the progress string, with "^" after each
 * entry and "~" between fields, and the all-games string, with "_" after each record and ":"
 * between fields. Tables of cases fix the exact text written and the exact map read. Round trips,
 * single edits, huge texts and seeded random bytes then check that what was read survives being
 * written and read again. Progress maps are flattened by entriesOf and all-games maps by
 * recordsOf, so that order is compared as well as content. The all-games reader is run inside an
 * engine's runSync, while the other calls are made directly.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <tovane/Console.h>
#include <tovane/Engine.h>
#include <tovane/Utf8.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "src/zarn/ZarnConstants.h"
#include "src/zarn/models/adwallExternal/CrossGameEncoding.h"

namespace zarn {

// Readable failures for progress entries.
static void PrintTo(const AdwallExternalProgressData& entry, std::ostream* os) {
  *os << "{" << entry.id << ", " << entry.status << ", ";
  // An absent list and an empty one must look different in a failure, because they are written
  // differently: "q~1~^" against "q~1^".
  if (!entry.params) {
    *os << "no list";
  } else {
    *os << "[";
    // The quotes make an empty parameter visible: a list holding one empty string prints a pair of
    // quotes, an empty list prints only the brackets.
    for (const auto& param : *entry.params) *os << '"' << param << "\" ";
    *os << "]";
  }
  *os << "}";
}

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using Progress = AdwallExternalProgressData;
using ProgressMap = CrossGameEncoding::ProgressMap;
using AllGamesMap = CrossGameEncoding::AllGamesMap;
using Fields = std::vector<std::optional<std::string>>;
using Params = std::vector<std::string>;

// These are the ends of the status range. The reader accepts both values, and a number one step
// beyond either end is read as 0.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
// 10 * 2^20 = 10485760 bytes. Loops that append whole records stop at the first size that reaches
// this, so their texts can run a few bytes over.
constexpr std::size_t kTenMiB = 10u << 20;

Progress entry(std::string id, std::int64_t status, std::optional<Params> params) {
  return Progress{std::move(id), status, std::move(params)};
}

// Files each entry under its own id, which entriesOf later checks. With a repeated id the later
// entry would replace the earlier one.
ProgressMap progressOf(const std::vector<Progress>& entries) {
  ProgressMap map;
  for (const Progress& e : entries) map.insert_or_assign(e.id, e);
  return map;
}

// The entries of a decoded map in its order; every key must equal its entry's id.
std::vector<Progress> entriesOf(const ProgressMap& map) {
  std::vector<Progress> entries;
  for (const auto& [key, value] : map) {
    // A map value may be empty, so it is tested before it is dereferenced. The failure is a
    // non-fatal one: fatal assertions need a function that returns void, and the remaining entries
    // are still collected for the comparison.
    if (!value) {
      ADD_FAILURE() << "empty entry under " << key;
      continue;
    }
    EXPECT_EQ(key, value->id);
    entries.push_back(*value);
  }
  return entries;
}

// Copies the records out in the map's own order, so comparing two results also compares where each
// game stands, which a lookup by key would not show.
std::vector<std::pair<std::string, Fields>> recordsOf(const AllGamesMap& games) {
  std::vector<std::pair<std::string, Fields>> records;
  for (const auto& [key, fields] : games) records.emplace_back(key, fields);
  return records;
}

// ---- Progress string: writing ----

TEST(ProgressStringWriting, WorkedExample) {
  // The entries go in as q2, then q1, and the text has q1 first, so the order comes from the
  // writer and not from insertion.
  ProgressMap progress;
  progress.insert_or_assign("q2", entry("q2", 4, std::nullopt));
  progress.insert_or_assign("q1", entry("q1", 1, Params{"7", "shop:main"}));
  EXPECT_EQ(CrossGameEncoding::encodeProgress(progress), "q1~1~7~shop%3Amain^q2~4~^");
}

TEST(ProgressStringWriting, Cases) {
  struct Case {
    const char* name;
    // The key is kept apart from the entry, so that a row can store an entry under a foreign key
    // or store an empty value under a key.
    std::vector<std::pair<std::string, std::optional<Progress>>> entries;
    std::string text;
  };
  // Each parameter is written with a "~" before it: {"7", "a:b"} after "q~1" gives "~7~a%3Ab", and
  // an empty list adds nothing. An absent list adds one "~", the same text as a list with one
  // empty parameter. Ids and parameters are escaped, but "~" and "^" inside them are not, so such
  // values change the structure of the text.
  const Case cases[] = {
      {"EmptyMapGivesEmptyText", {}, ""},
      {"SortedByCharacterCodeCaseSensitive",
       {{"b", entry("b", 0, Params{})},
        {"A", entry("A", 0, Params{})},
        {"a", entry("a", 0, Params{})}},
       "A~0^a~0^b~0^"},
      {"NonAsciiSortsAfterAscii",
       {{"\xc3\xa9", entry("\xc3\xa9", 1, Params{})},
        {"z", entry("z", 1, Params{})},
        {"Z", entry("Z", 1, Params{})}},
       "Z~1^z~1^\xc3\xa9~1^"},
      {"PrefixSortsFirst",
       {{"q10", entry("q10", 1, Params{})}, {"q1", entry("q1", 1, Params{})}},
       "q1~1^q10~1^"},
      {"EntrysOwnIdWrittenNotItsKey", {{"key", entry("q", 1, Params{})}}, "q~1^"},
      {"NoListWritesOneTilde", {{"q", entry("q", 1, std::nullopt)}}, "q~1~^"},
      {"EmptyListWritesNothing", {{"q", entry("q", 1, Params{})}}, "q~1^"},
      {"OneEmptyParam", {{"q", entry("q", 1, Params{""})}}, "q~1~^"},
      {"NegativeAndExtremeStatuses",
       {{"a", entry("a", -3, Params{})},
        {"b", entry("b", kMin, Params{})},
        {"c", entry("c", kMax, Params{})}},
       "a~-3^b~-9223372036854775808^c~9223372036854775807^"},
      {"EmptyEntriesSkipped",
       {{"a", std::nullopt}, {"b", entry("b", 2, Params{"7"})}, {"c", std::nullopt}},
       "b~2~7^"},
      {"OnlyEmptyEntriesGiveEmptyText", {{"a", std::nullopt}}, ""},
      {"ColonEscaped", {{"q", entry("q", 1, Params{"7", "a:b"})}}, "q~1~7~a%3Ab^"},
      {"PercentEscapedOnce", {{"q", entry("q", 1, Params{"50%"})}}, "q~1~50%25^"},
      {"BlankTravelsUnescaped", {{"q", entry("q", 1, Params{"a b"})}}, "q~1~a b^"},
      {"EveryReservedCharacterEscaped",
       {{"q", entry("q", 1, Params{"%!&',;=#@$()*+:/?[]"})}},
       "q~1~%25%21%26%27%2C%3B%3D%23%40%24%28%29%2A%2B%3A%2F%3F%5B%5D^"},
      {"IdEscapedToo", {{"a:b", entry("a:b", 1, Params{})}}, "a%3Ab~1^"},
      {"TildeAndCaretInsideValuesStayRaw",
       {{"q", entry("q", 1, Params{"a~b", "c^d", "_-.\"<>\\"})}},
       "q~1~a~b~c^d~_-.\"<>\\^"},
  };
  for (const Case& c : cases) {
    // All rows share one test, so the trace is what tells which row failed.
    SCOPED_TRACE(c.name);
    ProgressMap progress;
    for (const auto& [key, value] : c.entries) progress.insert_or_assign(key, value);
    EXPECT_EQ(CrossGameEncoding::encodeProgress(progress), c.text);
  }
}

// ---- Progress string: reading ----

struct DecodeCase {
  // Becomes the last part of the test's name, so it must be unique within the table and made of
  // letters, digits and underscores only.
  std::string name;
  std::string text;
  // A list that is present but empty is a different expectation from none: "^^^" is accepted and
  // gives no entries.
  std::optional<std::vector<Progress>> entries;  // none: the whole text is refused
};

// Without this overload GoogleTest would show the parameter as raw bytes in its messages.
void PrintTo(const DecodeCase& c, std::ostream* os) {
  *os << c.name;
}

DecodeCase decodes(std::string name, std::string text, std::vector<Progress> entries) {
  return {std::move(name), std::move(text), std::move(entries)};
}

// The absent list is what makes the parameterized test expect ProgressDecodeError instead of a
// map.
DecodeCase refused(std::string name, std::string text) {
  return {std::move(name), std::move(text), std::nullopt};
}

// The literals namespace is needed for "\0"s: the suffix keeps the NUL as one character, where a
// plain "\0" would turn into an empty string.
std::vector<DecodeCase> decodeCases() {
  using namespace std::string_literals;
  // Escapes are decoded once over the whole text, before it is split: "%71%7E1" becomes "q~1", an
  // entry q with status 1, and "%2541" becomes "%41", not "A". If the decoded text is not UTF-8,
  // the whole text is used as received, so one "%FF" also keeps an earlier "%3A" undecoded. A
  // status must be a complete 64-bit integer, otherwise it is 0. A non-empty piece without "~"
  // refuses everything: "q~1~a%5Eb^" splits into "q~1~a" and "b", and "b" fails.
  return {
      decodes("WorkedExample", "q1~1~7~shop%3Amain^q2~4~^",
              {entry("q1", 1, Params{"7", "shop:main"}), entry("q2", 4, Params{""})}),
      decodes("TwoFieldsGiveAnEmptyList", "q1~1^", {entry("q1", 1, Params{})}),
      decodes("TrailingTildeGivesOneEmptyParam", "q1~1~^", {entry("q1", 1, Params{""})}),
      decodes("EmptyFieldsKept", "q~1~~a~~", {entry("q", 1, Params{"", "a", "", ""})}),
      decodes("LastPieceNeedsNoCaret", "q1~1~7", {entry("q1", 1, Params{"7"})}),
      decodes("StatusNotANumberGivesZero", "q1~x^", {entry("q1", 0, Params{})}),
      decodes("StatusEmptyGivesZero", "q1~^", {entry("q1", 0, Params{})}),
      decodes("StatusWithFractionGivesZero", "q~2.5^", {entry("q", 0, Params{})}),
      decodes("StatusWithTrailingTextGivesZero", "q~1x^", {entry("q", 0, Params{})}),
      decodes("StatusHexGivesZero", "q~0x1^", {entry("q", 0, Params{})}),
      decodes("StatusNegative", "q~-3^", {entry("q", -3, Params{})}),
      decodes("StatusInt64Max", "q~9223372036854775807^", {entry("q", kMax, Params{})}),
      decodes("StatusInt64Min", "q~-9223372036854775808^", {entry("q", kMin, Params{})}),
      decodes("StatusAboveInt64GivesZero", "q~9223372036854775808^", {entry("q", 0, Params{})}),
      decodes("StatusBelowInt64GivesZero", "q~-9223372036854775809^", {entry("q", 0, Params{})}),
      decodes("StatusFarAboveInt64GivesZero", "q~" + std::string(400, '9') + "^",
              {entry("q", 0, Params{})}),
      decodes("LaterDuplicateReplacesAndKeepsFirstPlace", "a~1~x^b~2^a~3~y^",
              {entry("a", 3, Params{"y"}), entry("b", 2, Params{})}),
      decodes("SameQuestTwice", "q1~1~7~home^q1~3~7~home^", {entry("q1", 3, Params{"7", "home"})}),
      decodes("EmptyPiecesSkipped", "^^q~1^^^", {entry("q", 1, Params{})}),
      decodes("OnlyCaretsGiveNothing", "^^^", {}),
      decodes("LoneTildeIsAnEmptyId", "~", {entry("", 0, Params{})}),
      decodes("EmptyIdsAreOneEntry", "~^~~^~5", {entry("", 5, Params{})}),
      decodes("OtherSeparatorsAreText", "q:1_x~2~a_b:c", {entry("q:1_x", 2, Params{"a_b:c"})}),
      decodes("EscapeEitherCase", "q~1~a%3ab%3Ac", {entry("q", 1, Params{"a:b:c"})}),
      decodes("LonePercentKept", "q~1~50%^", {entry("q", 1, Params{"50%"})}),
      decodes("PercentWithOneDigitKept", "q~1~%2^", {entry("q", 1, Params{"%2"})}),
      decodes("PercentWithNonHexKept", "q~1~%zz%g1%^", {entry("q", 1, Params{"%zz%g1%"})}),
      decodes("DoubleEscapeDecodedOnce", "q~1~%2541", {entry("q", 1, Params{"%41"})}),
      decodes("PlusStaysPlus", "q~1~a+b", {entry("q", 1, Params{"a+b"})}),
      decodes("EscapedTildeSplitsFields", "q~1~a%7Eb", {entry("q", 1, Params{"a", "b"})}),
      decodes("EscapedWholeRecord", "%71%7E1", {entry("q", 1, Params{})}),
      decodes("EscapedNul", "q~1~%00", {entry("q", 1, Params{"\0"s})}),
      decodes("Utf8Escapes", "q~1~%C3%A9%E2%82%AC",
              {entry("q", 1, Params{"\xc3\xa9\xe2\x82\xac"})}),
      decodes("RawUtf8", "\xc3\xa9~1~\xf0\x9f\x8e\xae",
              {entry("\xc3\xa9", 1, Params{"\xf0\x9f\x8e\xae"})}),
      decodes("NonUtf8EscapeKeptAsReceived", "q~1~%FF", {entry("q", 1, Params{"%FF"})}),
      decodes("CutUtf8EscapeKeptAsReceived", "q~1~%C3", {entry("q", 1, Params{"%C3"})}),
      decodes("OverlongEscapeKeptAsReceived", "q~1~%C0%AF", {entry("q", 1, Params{"%C0%AF"})}),
      decodes("SurrogateEscapeKeptAsReceived", "q~1~%ED%A0%80",
              {entry("q", 1, Params{"%ED%A0%80"})}),
      decodes("OneBadEscapeKeepsTheWholeTextAsReceived", "q%3A~1~%C3%A9~%FF^r%7E~2",
              {entry("q%3A", 1, Params{"%C3%A9", "%FF"}), entry("r%7E", 2, Params{})}),
      decodes("RawNonUtf8KeptAsReceived", "q~1~\xff\xfe", {entry("q", 1, Params{"\xff\xfe"})}),

      refused("PieceWithoutTildeFailsTheWhole", "q1~1^bad^"),
      refused("FirstPieceMalformed", "bad^q1~1^"),
      refused("OnlyAnId", "q1"),
      refused("LonePercent", "%"),
      refused("EscapedCaretSplitsPieces", "q~1~a%5Eb^"),
      refused("NonUtf8WithoutTilde", "\xff\xff\xff"),
      refused("JsonText", R"({"q1":{"id":"q1","status":1}})"),
  };
}

class ProgressStringReading : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(ProgressStringReading, FollowsTheRules) {
  const DecodeCase& c = GetParam();
  // The return matters: the comparison below dereferences the expected list, which a refused case
  // does not have.
  if (!c.entries) {
    EXPECT_THROW((void)CrossGameEncoding::decodeProgress(c.text), ProgressDecodeError);
    return;
  }
  // The expected entries must be listed in map order, where a repeated id keeps its first place:
  // "a~1~x^b~2^a~3~y^" gives a, then b, with a holding status 3.
  EXPECT_THAT(entriesOf(CrossGameEncoding::decodeProgress(c.text)), ElementsAreArray(*c.entries));
}

// The last argument replaces the default numeric suffix with the case's own name.
INSTANTIATE_TEST_SUITE_P(Texts, ProgressStringReading, ::testing::ValuesIn(decodeCases()),
                         [](const auto& info) { return info.param.name; });

// Kept out of the table because the text of a DecodeCase is a plain string and cannot stand for an
// absent one.
TEST(ProgressStringReadingNone, EmptyAndNoneGiveAnEmptyMap) {
  EXPECT_TRUE(CrossGameEncoding::decodeProgress(std::nullopt).empty());
  EXPECT_TRUE(CrossGameEncoding::decodeProgress("").empty());
}

// ---- Progress string: round trip ----

TEST(ProgressStringRoundTrip, GivesBackEveryValueInKeyOrder) {
  // Must stay in byte order, since the result is compared position by position: "q%41" comes
  // before "q1" because "%" is 0x25 and "1" is 0x31. Each entry has a list and no value contains
  // "~" or "^", as those cases do not come back unchanged.
  const std::vector<Progress> sorted = {
      entry("", 0, Params{""}),
      entry("A", kMin, Params{}),
      entry("a b", kMax, Params{"7", "a b"}),
      entry("q%41", -1, Params{"%41", "%FF", "50%", "%"}),
      entry("q1", 1, Params{"7", "shop:main", "%!&',;=#@$()*+:/?[]", "\"\\_.-"}),
      entry("q\xc3\xa9", 2, Params{"\xe2\x82\xac", "", "\xf0\x9f\x8e\xae"}),
  };
  ProgressMap progress;
  // Inserting from last to first means the sorted result can only come from the writer.
  for (auto it = sorted.rbegin(); it != sorted.rend(); ++it) progress.insert_or_assign(it->id, *it);
  EXPECT_THAT(
      entriesOf(CrossGameEncoding::decodeProgress(CrossGameEncoding::encodeProgress(progress))),
      ElementsAreArray(sorted));
}

TEST(ProgressStringRoundTrip, EntryWithoutListComesBackWithOneEmptyParam) {
  // The text is "q~2~^", and the reader takes the empty field after the second "~" as one empty
  // parameter. The difference between no list and a list with one empty string is therefore lost.
  const ProgressMap progress = progressOf({entry("q", 2, std::nullopt)});
  EXPECT_THAT(
      entriesOf(CrossGameEncoding::decodeProgress(CrossGameEncoding::encodeProgress(progress))),
      ElementsAre(entry("q", 2, Params{""})));
}

TEST(ProgressStringRoundTrip, TildeOrCaretInsideAValueIsSplit) {
  // Written as "q~1~a~b^", which is also the text for the two parameters a and b.
  const ProgressMap progress = progressOf({entry("q", 1, Params{"a~b"})});
  EXPECT_THAT(
      entriesOf(CrossGameEncoding::decodeProgress(CrossGameEncoding::encodeProgress(progress))),
      ElementsAre(entry("q", 1, Params{"a", "b"})));
  // Written as "q~1~a^b^". The caret ends the entry early and leaves the piece "b", which has no
  // "~", so the reader refuses the whole text.
  const ProgressMap caret = progressOf({entry("q", 1, Params{"a^b"})});
  EXPECT_THROW((void)CrossGameEncoding::decodeProgress(CrossGameEncoding::encodeProgress(caret)),
               ProgressDecodeError);
}

TEST(ProgressStringRoundTrip, TenThousandEntries) {
  std::vector<Progress> sorted;
  for (int i = 0; i < 10000; ++i) {
    // Adding 100000 gives every id six digits, 100000 to 109999, so byte order equals numeric
    // order. With bare numbers "quest10" would sort before "quest2" and the expected list would be
    // out of order. The colon makes each entry pass through escaping.
    sorted.push_back(entry("quest" + std::to_string(100000 + i), i % 5,
                           Params{std::to_string(i), "placement:" + std::to_string(i % 50)}));
  }
  ProgressMap progress;
  for (auto it = sorted.rbegin(); it != sorted.rend(); ++it) progress.insert_or_assign(it->id, *it);
  EXPECT_THAT(
      entriesOf(CrossGameEncoding::decodeProgress(CrossGameEncoding::encodeProgress(progress))),
      ElementsAreArray(sorted));
}

// Any text decodes whole or fails whole; for UTF-8 text (all that the JSON reader hands on),
// a decoded map is one that the writer and the reader give back unchanged. Raw bytes that
// are not UTF-8 are kept as received, "%" escapes included, so re-encoding escapes those.
void expectStableAfterDecoding(const std::string& text) {
  ProgressMap decoded;
  try {
    // Only ProgressDecodeError counts as a proper refusal; another exception type leaves this
    // function and fails the test.
    decoded = CrossGameEncoding::decodeProgress(text);
  } catch (const ProgressDecodeError&) {
    return;
  }
  // For example, a raw 0xFF byte beside "%41" keeps "%41" undecoded. The writer turns it into
  // "%2541", and the reader, still seeing the raw byte, keeps that form, so the two maps differ.
  if (!tovane::isValidUtf8(text)) return;
  const ProgressMap again =
      CrossGameEncoding::decodeProgress(CrossGameEncoding::encodeProgress(decoded));
  ASSERT_EQ(again.size(), decoded.size()) << text;
  // Entries are looked up by key and not compared by position, because the writer sorts them while
  // the first map has them in the order the text gave.
  for (const auto& [key, value] : decoded) {
    const auto* other = again.find(key);
    // The lookup gives a null pointer for an absent key, so this check is fatal and stands before
    // the dereference.
    ASSERT_NE(other, nullptr) << text;
    EXPECT_EQ(*other, value) << text;
  }
}

TEST(ProgressStringBadInput, EverySeparatorInEveryPlace) {
  const std::string base = "q1~1~7~shop%3Amain^q2~4~^";
  // Covers the separators both raw and escaped, the separators of the all-games format, which are
  // plain text here, and bytes that are not UTF-8, again raw and escaped.
  const std::string inserts[] = {"~", "^", "%", ":", "_", "%7E", "%5E", "%FF", "\xff", "%25"};
  for (const std::string& insert : inserts) {
    // The bound is inclusive, so the insert is also tried after the last character.
    for (std::size_t at = 0; at <= base.size(); ++at) {
      std::string text = base;
      text.insert(at, insert);
      expectStableAfterDecoding(text);
    }
  }
  // The bound is exclusive here, since erasing at the end would remove nothing.
  for (std::size_t at = 0; at < base.size(); ++at) {
    std::string text = base;
    text.erase(at, 1);
    expectStableAfterDecoding(text);
  }
}

TEST(ProgressStringBadInput, HugeTexts) {
  std::string many;
  // After the loop this is the number of entries, and the last id is "q" followed by count - 1.
  int count = 0;
  while (many.size() < kTenMiB) many += "q" + std::to_string(count++) + "~1~7~home%3Amain^";
  const ProgressMap decoded = CrossGameEncoding::decodeProgress(many);
  ASSERT_EQ(decoded.size(), static_cast<std::size_t>(count));
  // The first star follows the pointer from the lookup, the second opens the optional entry. The
  // ids are all different, so the last one is present once the size check has passed.
  EXPECT_EQ(**decoded.find("q" + std::to_string(count - 1)),
            entry("q" + std::to_string(count - 1), 1, Params{"7", "home:main"}));
  // One malformed piece after more than 10 MiB of good entries must still refuse the whole text,
  // not return the entries read so far.
  EXPECT_THROW((void)CrossGameEncoding::decodeProgress(many + "bad^"), ProgressDecodeError);

  EXPECT_TRUE(CrossGameEncoding::decodeProgress(std::string(kTenMiB, '^')).empty());
  // No "%" is followed by two hex digits, so the text stays as it is, and as a single piece
  // without "~" it is refused.
  EXPECT_THROW((void)CrossGameEncoding::decodeProgress(std::string(kTenMiB, '%')),
               ProgressDecodeError);
  EXPECT_THROW((void)CrossGameEncoding::decodeProgress(std::string(kTenMiB, '\xff')),
               ProgressDecodeError);
  // Each "~" is an entry with an empty id, an empty status read as 0 and no parameters. The
  // repeats replace one another under the same key, so millions of pieces leave one entry.
  std::string tildeCarets;
  while (tildeCarets.size() < kTenMiB) tildeCarets += "~^";
  EXPECT_THAT(entriesOf(CrossGameEncoding::decodeProgress(tildeCarets)),
              ElementsAre(entry("", 0, Params{})));
  // Brackets have no meaning in this format: the text is one long piece without "~".
  const std::string nested = std::string(100000, '[') + std::string(100000, ']');
  EXPECT_THROW((void)CrossGameEncoding::decodeProgress(nested), ProgressDecodeError);
}

TEST(ProgressStringBadInput, RandomBytesDecodeOrFailAsAWhole) {
  // The seed is fixed and the standard defines the output of mt19937, so a failing round can be
  // repeated exactly.
  std::mt19937 rng(20261231);
  // Besides both separators it has "%" and some hex digits, so random texts can contain real
  // escapes such as "%7E" and "%C3" as well as broken ones.
  const std::string_view alphabet = "q1~^%7EAFC3:_";
  for (int round = 0; round < 200; ++round) {
    std::string text(1 + rng() % 64, ' ');
    for (char& c : text) c = alphabet[rng() % alphabet.size()];
    expectStableAfterDecoding(text);
  }
  std::string garbage(kTenMiB, '\0');
  // The cast keeps the low eight bits, so any byte value can occur. A text like this is
  // practically never UTF-8, so what it mainly checks is that decoding either succeeds or throws
  // the expected error.
  for (char& c : garbage) c = static_cast<char>(rng());
  expectStableAfterDecoding(garbage);
}

// ---- All-games string: writing ----

TEST(AllGamesStringWriting, Cases) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, Fields>> records;
    std::string text;
  };
  // Fields are joined with ":" and each record ends in "_", in the order of insertion: 9 stays
  // before 7. Nothing is escaped, no field count is required, and a null field becomes an empty
  // one, as in "9::x_".
  const Case cases[] = {
      {"EmptyMapGivesEmptyText", {}, ""},
      {"WorkedExampleInMapOrder",
       {{"9", {"9", "v1", "45", "300", "880", "idB"}},
        {"7", {"7", "v1", "120", "500", "900", "idA"}}},
       "9:v1:45:300:880:idB_7:v1:120:500:900:idA_"},
      {"ReceivedRecordsWrittenAsReceived",
       {{"9", {"9", "v2"}}, {"5", {"5", "v1", "1", "2", "3", "id", "extra"}}},
       "9:v2_5:v1:1:2:3:id:extra_"},
      {"NullFieldWrittenEmpty", {{"9", {"9", std::nullopt, "x"}}}, "9::x_"},
      {"NothingEscaped", {{"9", {"9", "v1", "a%b c"}}}, "9:v1:a%b c_"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AllGamesMap games;
    for (const auto& [key, fields] : c.records) games.insert_or_assign(key, fields);
    EXPECT_EQ(CrossGameEncoding::encodeAllGames(games), c.text);
  }
}

TEST(AllGamesStringWriting, RecordWithoutFieldsIsReadBackAsNothing) {
  AllGamesMap games;
  // The writer accepts a record without fields, but its text carries no game id, so the reader has
  // nothing to store and only game 7 comes back.
  games.insert_or_assign("9", Fields{});
  games.insert_or_assign("7", Fields{"7", "v1"});
  const std::string text = CrossGameEncoding::encodeAllGames(games);
  // The entry point is empty because the work is handed over through runSync.
  tovane::Engine engine({.entryPoint = [] {}});
  engine.runSync([&] {
    AllGamesMap read;
    EXPECT_FALSE(CrossGameEncoding::readAllGames(text, read).has_value());
    EXPECT_THAT(recordsOf(read), ElementsAre(std::pair<std::string, Fields>{"7", {"7", "v1"}}));
  });
}

// ---- All-games string: reading ----

struct AllGamesCase {
  std::string name;
  std::string text;
  // Records already in the map before reading, inserted in this order, which shows whether a game
  // keeps its place when the text names it again.
  std::vector<std::pair<std::string, Fields>> before;
  std::vector<std::pair<std::string, Fields>> after;
  // The oldest qualifying record expected from the text; none means that no record qualified, even
  // if some were stored.
  std::optional<CrossGameEncoding::Candidate> candidate;
};

void PrintTo(const AllGamesCase& c, std::ostream* os) {
  *os << c.name;
}

using Candidate = CrossGameEncoding::Candidate;

std::vector<AllGamesCase> allGamesCases() {
  // Shared by several rows. The reader uses the first field as the key, the second as the version
  // mark, the fourth as the time that is compared and the sixth as the candidate's id.
  const Fields b = {"9", "v1", "45", "300", "880", "idB"};
  const Fields c = {"5", "v1", "10", "200", "990", "idC"};
  // Two fields are enough for a record to be stored; a candidate also needs the mark "v1" and at
  // least six fields. The smallest time wins and a tie keeps the earlier record: 300 then 200
  // gives idC, 300 twice gives idB. A time that is not a 64-bit integer counts as 0, so it beats
  // 100 but loses to -1. A later record of the same game replaces the stored one without
  // withdrawing its candidate: "9:v2" leaves idB as the result.
  return {
      {"OlderRecordSuppliesTheId",
       "9:v1:45:300:880:idB_5:v1:10:200:990:idC_",
       {},
       {{"9", b}, {"5", c}},
       Candidate{"idC", 200}},
      {"OrderOfRecordsDoesNotMatter",
       "5:v1:10:200:990:idC_9:v1:45:300:880:idB_",
       {},
       {{"5", c}, {"9", b}},
       Candidate{"idC", 200}},
      {"TieGoesToTheFirst",
       "9:v1:45:300:880:idB_5:v1:10:300:990:idC_",
       {},
       {{"9", b}, {"5", {"5", "v1", "10", "300", "990", "idC"}}},
       Candidate{"idB", 300}},
      {"OtherVersionStoredButNoCandidate",
       "9:v2:45:300:880:idB_",
       {},
       {{"9", {"9", "v2", "45", "300", "880", "idB"}}},
       std::nullopt},
      {"VersionMarkIsCaseSensitive",
       "9:V1:45:300:880:idB",
       {},
       {{"9", {"9", "V1", "45", "300", "880", "idB"}}},
       std::nullopt},
      {"TooFewFieldsStoredButNoCandidate",
       "9:v1:45:300_",
       {},
       {{"9", {"9", "v1", "45", "300"}}},
       std::nullopt},
      {"FiveFieldsAreTooFew",
       "9:v1:45:300:880",
       {},
       {{"9", {"9", "v1", "45", "300", "880"}}},
       std::nullopt},
      {"TwoFieldsStored", "9:_8:v1", {}, {{"9", {"9", ""}}, {"8", {"8", "v1"}}}, std::nullopt},
      {"OneFieldSkipped", "9_", {}, {}, std::nullopt},
      {"MoreThanSixFieldsKeptWholeAndQualify",
       "9:v1:45:300:880:idB:x:",
       {},
       {{"9", {"9", "v1", "45", "300", "880", "idB", "x", ""}}},
       Candidate{"idB", 300}},
      {"EmptyRecordsSkipped", "__9:v1__", {}, {{"9", {"9", "v1"}}}, std::nullopt},
      {"OnlySeparators", "____", {}, {}, std::nullopt},
      {"NonIntegerTimeCountsAsZero",
       "1:v1:0:x:0:idX_2:v1:0:100:0:idY_",
       {},
       {{"1", {"1", "v1", "0", "x", "0", "idX"}}, {"2", {"2", "v1", "0", "100", "0", "idY"}}},
       Candidate{"idX", 0}},
      {"OnlyANegativeTimeDisplacesANonInteger",
       "1:v1:0:x:0:idX_2:v1:0:-1:0:idY_",
       {},
       {{"1", {"1", "v1", "0", "x", "0", "idX"}}, {"2", {"2", "v1", "0", "-1", "0", "idY"}}},
       Candidate{"idY", -1}},
      {"TimeAbove64BitsCountsAsZero",
       "1:v1:0:5:0:idX_2:v1:0:99999999999999999999:0:idY_",
       {},
       {{"1", {"1", "v1", "0", "5", "0", "idX"}},
        {"2", {"2", "v1", "0", "99999999999999999999", "0", "idY"}}},
       Candidate{"idY", 0}},
      {"EmptyIdOfTheOldestIsTheCandidate",
       "9:v1:1:100:1:_5:v1:1:200:1:idC_",
       {},
       {{"9", {"9", "v1", "1", "100", "1", ""}}, {"5", {"5", "v1", "1", "200", "1", "idC"}}},
       Candidate{"", 100}},
      {"ExistingKeyKeepsItsPlaceNewKeyAtTheEnd",
       "7:v1:120:500:880:idA_3:v1_5:v2",
       {{"5", {"5", "old"}}, {"7", {"7", "v1", "120", "500", "900", "idA"}}},
       {{"5", {"5", "v2"}}, {"7", {"7", "v1", "120", "500", "880", "idA"}}, {"3", {"3", "v1"}}},
       Candidate{"idA", 500}},
      {"LaterRecordOfTheSameGameReplaces",
       "9:v1:45:300:880:idB_9:v2",
       {},
       {{"9", {"9", "v2"}}},
       Candidate{"idB", 300}},
      {"EmptyGameIdIsAKey", ":v1", {}, {{"", {"", "v1"}}}, std::nullopt},
      {"OtherSeparatorsAreText",
       "9~^%3A:v1:45:300:880:id B%",
       {},
       {{"9~^%3A", {"9~^%3A", "v1", "45", "300", "880", "id B%"}}},
       Candidate{"id B%", 300}},
  };
}

class AllGamesStringReading : public ::testing::TestWithParam<AllGamesCase> {};

TEST_P(AllGamesStringReading, StoresRecordsAndFindsTheOldest) {
  const AllGamesCase& c = GetParam();
  tovane::Engine engine({.entryPoint = [] {}});
  engine.runSync([&] {
    AllGamesMap games;
    for (const auto& [key, fields] : c.before) games.insert_or_assign(key, fields);
    const auto candidate = CrossGameEncoding::readAllGames(c.text, games);
    EXPECT_THAT(recordsOf(games), ElementsAreArray(c.after));
    // Fatal, because the lines below dereference the expected candidate. Inside the lambda it only
    // leaves the lambda, which is enough to skip them.
    ASSERT_EQ(candidate.has_value(), c.candidate.has_value());
    if (candidate) {
      EXPECT_EQ(candidate->id, c.candidate->id);
      EXPECT_EQ(candidate->firstStart, c.candidate->firstStart);
    }
  });
}

INSTANTIATE_TEST_SUITE_P(Texts, AllGamesStringReading, ::testing::ValuesIn(allGamesCases()),
                         [](const auto& info) { return info.param.name; });

TEST(AllGamesStringReadingLines, EachStepWritesItsLineInStaging) {
  // Each record gets one step further than the one before: a single field, a wrong version, too
  // few fields, then a full record that becomes the candidate. The last one is also full, but its
  // time 400 is not below 300, so it lacks the candidate line.
  const std::string text = "9_9:v2_9:v1:1_9:v1:1:300:1:idB_5:v1:1:400:1:idC_";
  const std::string p = "DEBUG LOG kolvari.zarn: _setAllGamesData: ";
  tovane::ConsoleCapture console;
  tovane::Engine engine({.entryPoint = [] {}});
  engine.runSync([&] {
    AllGamesMap games;
    (void)CrossGameEncoding::readAllGames(text, games);  // prod: silent
    // The same text is read before and after this switch. Only the second reading may write lines,
    // so output from the first would show up as extra lines in the comparison.
    ZarnConstants::environment("staging");
    (void)CrossGameEncoding::readAllGames(text, games);
  });
  // The five records give 1 + 2 + 3 + 5 + 4 = 15 lines, compared letter by letter and in order, so
  // a changed message in the reader must be changed here too.
  EXPECT_THAT(console.lines(),
              ElementsAre(p + "Data array is not blank",            // 9
                          p + "Data array is not blank",            // 9:v2
                          p + "Game data array is not blank",       //
                          p + "Data array is not blank",            // 9:v1:1
                          p + "Game data array is not blank",       //
                          p + "Game data vesion matches",           //
                          p + "Data array is not blank",            // idB
                          p + "Game data array is not blank",       //
                          p + "Game data vesion matches",           //
                          p + "Game data has sufficient fields",    //
                          p + "Candidate for oldest ad id found",   //
                          p + "Data array is not blank",            // idC
                          p + "Game data array is not blank",       //
                          p + "Game data vesion matches",           //
                          p + "Game data has sufficient fields"));  // not older
}

// A map read from any text is one that the writer and the reader give back unchanged.
void expectAllGamesStable(const std::string& text) {
  // Callers run this inside runSync, as the reader is called directly here.
  AllGamesMap games;
  (void)CrossGameEncoding::readAllGames(text, games);
  for (const auto& [key, fields] : games) {
    // Fatal, since the next line takes the first field. Records with fewer than two fields should
    // never have been stored.
    ASSERT_GE(fields.size(), 2u) << text;
    EXPECT_EQ(fields[0], key) << text;
  }
  AllGamesMap again;
  (void)CrossGameEncoding::readAllGames(CrossGameEncoding::encodeAllGames(games), again);
  // Order is compared too: unlike the progress writer, this one keeps the map's order, and fields
  // cut from a text cannot contain a separator that would split them again.
  EXPECT_EQ(recordsOf(again), recordsOf(games)) << text;
}

TEST(AllGamesStringBadInput, EverySeparatorInEveryPlace) {
  const std::string base = "9:v1:45:300:880:idB_7:v1:120:500:900:idA_";
  tovane::Engine engine({.entryPoint = [] {}});
  engine.runSync([&] {
    // Doubled separators produce empty fields and empty records; "%", "~" and "^" are ordinary
    // text in this format.
    for (std::string_view insert : {":", "_", "::", "__", "%", "~", "^", "\xff"}) {
      for (std::size_t at = 0; at <= base.size(); ++at) {
        std::string text = base;
        text.insert(at, insert);
        expectAllGamesStable(text);
      }
    }
    for (std::size_t at = 0; at < base.size(); ++at) {
      std::string text = base;
      text.erase(at, 1);
      expectAllGamesStable(text);
    }
  });
}

TEST(AllGamesStringBadInput, HugeTexts) {
  tovane::Engine engine({.entryPoint = [] {}});
  engine.runSync([&] {
    std::string many;
    int count = 0;
    while (many.size() < kTenMiB) {
      // The time falls by one with each record, so every record displaces the candidate before it
      // and the last one must win. A record takes at least 20 bytes, so the count stays near half
      // a million at most and the times stay positive.
      many += std::to_string(count) + ":v1:1:" + std::to_string(1000000 - count) + ":1:id" +
              std::to_string(count) + "_";
      ++count;
    }
    AllGamesMap games;
    const auto candidate = CrossGameEncoding::readAllGames(many, games);
    EXPECT_EQ(games.size(), static_cast<std::size_t>(count));
    ASSERT_TRUE(candidate.has_value());
    EXPECT_EQ(candidate->id, "id" + std::to_string(count - 1));

    // One map serves both readings, as neither may store anything: the first text has only empty
    // records, the second is a single record with one field.
    AllGamesMap none;
    EXPECT_FALSE(CrossGameEncoding::readAllGames(std::string(kTenMiB, '_'), none).has_value());
    EXPECT_FALSE(CrossGameEncoding::readAllGames(std::string(kTenMiB, '\xff'), none).has_value());
    EXPECT_TRUE(none.empty());

    // Each ":" is a record of two empty fields, enough to be stored under the empty game id. They
    // all share that key, so one record remains, and without the mark "v1" there is no candidate.
    std::string colons;
    while (colons.size() < kTenMiB) colons += ":_";
    AllGamesMap empties;
    EXPECT_FALSE(CrossGameEncoding::readAllGames(colons, empties).has_value());
    EXPECT_THAT(recordsOf(empties), ElementsAre(std::pair<std::string, Fields>{"", {"", ""}}));

    std::mt19937 rng(20261231);
    // Both separators and the characters of "v1" are included, so that random records can have
    // several fields and sometimes a matching version.
    const std::string_view alphabet = "0123v1:_x\xff";
    std::string garbage(kTenMiB, '\0');
    for (char& ch : garbage) ch = alphabet[rng() % alphabet.size()];
    expectAllGamesStable(garbage);
  });
}

}  // namespace
}  // namespace zarn
