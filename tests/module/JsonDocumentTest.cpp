#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "src/zarn/data/JsonFields.h"
#include "src/zarn/models/adwallExternal/data/AdwallExternalPlayerData.h"

namespace zarn::test {
namespace {

using ::testing::HasSubstr;

std::string arrays(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

std::string objects(std::size_t depth) {
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += "{\"k\":";
  text += "0";
  text += std::string(depth, '}');
  return text;
}

// Runs `fn` on a thread whose stack is `stackBytes`, so a reader whose stack use grew with
// the document would crash the test instead of passing on a large default stack.
void onSmallStack(std::size_t stackBytes, std::function<void()> fn) {
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, stackBytes), 0);
  pthread_t thread;
  auto body = [](void* arg) -> void* {
    (*static_cast<std::function<void()>*>(arg))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, body, &fn), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

constexpr std::size_t kSmallStack = 1 << 20;

TEST(JsonDocumentTest, ReadsNestingUpToTheLimitAndRejectsDeeperWithoutGrowingTheStack) {
  struct Case {
    const char* name;
    std::string text;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"arrays at the limit", arrays(kMaxDocumentDepth), true},
      {"objects at the limit", objects(kMaxDocumentDepth), true},
      {"arrays one level deeper", arrays(kMaxDocumentDepth + 1), false},
      {"objects one level deeper", objects(kMaxDocumentDepth + 1), false},
      {"100,000 levels", arrays(100'000), false},
      {"100,000 unclosed levels", std::string(100'000, '['), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<std::string> failure;
    onSmallStack(kSmallStack, [&] {
      try {
        parseDocument(c.text);
      } catch (const JsonFormatError& e) {
        failure = e.what();
      }
    });
    if (c.accepted) {
      EXPECT_EQ(failure, std::nullopt);
    } else {
      ASSERT_TRUE(failure);
      EXPECT_THAT(*failure, HasSubstr("nested deeper than 1000 levels"));
    }
  }
}

TEST(JsonDocumentTest, OtherMalformedTextIsRejectedAsNotJson) {
  for (const std::string text : {"", "{", "[1,]", "{\"a\":1} x", "{\"a\":\"\xFF\"}", "// c\n{}"}) {
    SCOPED_TRACE(text);
    try {
      parseDocument(text);
      ADD_FAILURE() << "accepted";
    } catch (const JsonFormatError& e) {
      EXPECT_THAT(e.what(), HasSubstr("not a JSON document"));
    }
  }
}

constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kInt64Min = std::numeric_limits<std::int64_t>::min();

// `text` as the integer field "n" of a document; nullopt when the field is rejected.
std::optional<std::int64_t> integerField(const std::string& text) {
  const boost::json::value document = parseDocument(R"({"n":)" + text + "}");
  try {
    return readInt(document.get_object(), "n", -1);
  } catch (const JsonFormatError&) {
    return std::nullopt;
  }
}

TEST(JsonDocumentTest, AnIntegerFieldTruncatesTheExactValueOfTheNumberTowardZero) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> read;
  };
  const std::vector<Case> cases = {
      {"2.9", 2},
      {"-2.9", -2},
      {"1e3", 1000},
      {"1E+3", 1000},
      {"100e-2", 1},
      {"-0.0", 0},
      {"1.5e-5", 0},
      {"1e-400", 0},
      // Zero with any exponent is zero.
      {"0e322", 0},
      {"-0e322", 0},
      {"0e99999", 0},
      {"0.0e-999", 0},
      // Just below a whole number: the nearest double may be the whole number itself.
      {"0.9999999999999999", 0},
      {"-0.9999999999999999", 0},
      {"3.99999999999999977", 3},
      {"3.9999999999999999", 3},
      {"39999999999999999e-16", 3},
      {"4503599627370495.9999", 4503599627370495},
      // Beyond 2^53, where doubles no longer hold every integer.
      {"9007199254740993.5", 9007199254740993},
      {"123456789012345678.9", 123456789012345678},
      {"9223372036854775000", 9223372036854775000},
      {"9223372036854775000.0", 9223372036854775000},
      {"9.223372036854775e18", 9223372036854775000},
      {"922337203685477500e1", 9223372036854775000},
      {"0.000000000000000000000000000000000000000000001e63", 1000000000000000000},
      // The edges of the 64-bit signed range.
      {"9223372036854775807.9", kInt64Max},
      {"9.2233720368547758079e18", kInt64Max},
      {"-9223372036854775808.9", kInt64Min},
      {"-9.223372036854775808e18", kInt64Min},
      {"9223372036854775808.0", std::nullopt},
      {"9.223372036854775808e18", std::nullopt},
      {"-9223372036854775809.0", std::nullopt},
      {"-9223372036854775809", std::nullopt},
      {"9223372036854775808", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"1e19", std::nullopt},
      {"1e400", std::nullopt},
      {"-1e400", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(integerField(c.text), c.read);
  }
}

// Where a document keeps a number as it is (not read into an integer field), a number with a
// fraction or an exponent is a double, never a NaN: zero stays zero whatever its exponent, a
// number too large for a double is an infinity. Just below a whole number it is the double
// that truncates as the number does; only from 2^53 on, where no double may do so, is it held
// as its integral part.
TEST(JsonDocumentTest, ANumberIsHeldAsADoubleThatTruncatesAsItDoesAndNeverAsNaN) {
  struct Case {
    const char* text;
    boost::json::value held;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<Case> cases = {
      {"0e322", 0.0},
      {"-0e322", -0.0},
      {"0e99999", 0.0},
      {"0.000e400", 0.0},
      {"1e-400", 0.0},
      {"-1e-400", -0.0},
      {"1e400", inf},
      {"-1e400", -inf},
      {"2.5", 2.5},
      {"1e3", 1000.0},
      {"1e18", 1e18},
      {"4.9e-324", 4.9e-324},
      {"0.9999999999999999", 0.9999999999999999},
      {"3.9999999999999999", 3.9999999999999996},
      {"-3.9999999999999999", -3.9999999999999996},
      {"9.223372036854775e18", 9223372036854775000},
      {"-9.223372036854775e18", -9223372036854775000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const boost::json::value document = parseDocument(std::string("[") + c.text + "]");
    const boost::json::value& number = document.get_array().at(0);
    ASSERT_EQ(number.kind(), c.held.kind());
    if (number.is_double()) {
      EXPECT_FALSE(std::isnan(number.get_double()));
      EXPECT_EQ(number.get_double(), c.held.get_double());
      EXPECT_EQ(std::signbit(number.get_double()), std::signbit(c.held.get_double()));
    } else {
      EXPECT_EQ(number, c.held);
    }
  }
}

// The state file's integers follow the same rule: a claimed quest written with a long
// fraction reads back as claimed, and a creation time spelled with an exponent reads as
// the same time spelled in full.
TEST(JsonDocumentTest, AStateFileReadsItsNumbersExactly) {
  const AdwallExternalPlayerData player = AdwallExternalPlayerData::fromText(
      R"({"ct":9.223372036854775e18,"lu":0e322,)"
      R"("prg":{"q":{"id":"q","status":3.99999999999999977,"params":["42","x"]}}})");
  EXPECT_EQ(player.ct, 9223372036854775000);
  EXPECT_EQ(player.lu, 0);
  const auto* entry = player.prg.find("q");
  ASSERT_NE(entry, nullptr);
  ASSERT_TRUE(*entry);
  EXPECT_EQ((*entry)->status, 3);
}

}  // namespace
}  // namespace zarn::test

namespace zarn::test {
namespace {

// A request keeps its own keys' numbers in the kind they were written in, at any size, while
// the records nested in it read as exactly as any other document.
TEST(JsonDocumentTest, ARequestKeepsItsKeysNumbersAsWrittenAndReadsNestedRecordsExactly) {
  const boost::json::value request = parseDocument(
      R"({"id":9.2e18,"small":7.5,"initAdwall":{"gameId":9007199254740993.0,"list":[1e19]}})",
      FractionNumbers::topLevelDoubles);
  const boost::json::object& top = request.as_object();
  EXPECT_TRUE(top.at("id").is_double());
  EXPECT_TRUE(top.at("small").is_double());
  const boost::json::object& init = top.at("initAdwall").as_object();
  EXPECT_EQ(readInt(init, "gameId", 0), 9007199254740993);
  EXPECT_EQ(parseDocument("9.2e18", FractionNumbers::topLevelDoubles).kind(),
            boost::json::kind::double_);
}

}  // namespace
}  // namespace zarn::test
