#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tovane/CodecError.h"
#include "tovane/StringCodec.h"

namespace tovane {
namespace {

Bytes bytesOf(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

TEST(StringCodecTest, NullStaysNull) {
  EXPECT_EQ(StringCodec::encode(std::nullopt), std::nullopt);
  EXPECT_EQ(StringCodec::decode(std::nullopt), std::nullopt);
}

TEST(StringCodecTest, EmptyTextIsEmptyBytes) {
  EXPECT_EQ(StringCodec::encode(std::string()), Bytes{});
  EXPECT_EQ(StringCodec::decode(Bytes{}), std::string());
}

TEST(StringCodecTest, RoundTripsWellFormedText) {
  // Each case sits at an edge of a UTF-8 length class or next to an excluded range.
  const std::vector<std::string> cases = {
      "hello",
      std::string("a\0b", 3),
      "\x7F",
      "\xC2\x80",          // U+0080
      "\xDF\xBF",          // U+07FF
      "\xE0\xA0\x80",      // U+0800
      "\xED\x9F\xBF",      // U+D7FF, just below the surrogates
      "\xEE\x80\x80",      // U+E000, just above them
      "\xEF\xBF\xBF",      // U+FFFF
      "\xF0\x90\x80\x80",  // U+10000
      "\xF4\x8F\xBF\xBF",  // U+10FFFF
      "caf\xC3\xA9 \xE2\x9C\x93 \xF0\x9F\x98\x80",
  };
  for (const auto& text : cases) {
    SCOPED_TRACE(testing::PrintToString(text));
    const auto encoded = StringCodec::encode(text);
    ASSERT_TRUE(encoded.has_value());
    EXPECT_EQ(*encoded, bytesOf(text));
    EXPECT_EQ(StringCodec::decode(encoded), text);
  }
}

TEST(StringCodecTest, RejectsMalformedUtf8) {
  struct Case {
    std::string name;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {"lone continuation byte", "\x80"},
      {"continuation after ASCII", "a\xBF"},
      {"overlong two-byte (C0)", "\xC0\x80"},
      {"overlong two-byte (C1)", "\xC1\xBF"},
      {"overlong three-byte", "\xE0\x9F\xBF"},
      {"overlong four-byte", "\xF0\x8F\xBF\xBF"},
      {"first surrogate", "\xED\xA0\x80"},
      {"last surrogate", "\xED\xBF\xBF"},
      {"encoded surrogate pair", "\xED\xA0\xBD\xED\xB8\x80"},
      {"above U+10FFFF", "\xF4\x90\x80\x80"},
      {"lead F5", "\xF5\x80\x80\x80"},
      {"lead FF", "\xFF"},
      {"truncated two-byte", "\xC3"},
      {"truncated three-byte", "\xE2\x82"},
      {"truncated four-byte", "\xF0\x9F\x98"},
      {"truncated sequence before ASCII", "\xE2\x82z"},
      {"bad second continuation", "\xE2\x82\x41"},
      {"bad third continuation", "\xF0\x9F\x98\xC0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(StringCodec::decode(bytesOf(c.bytes)), CodecError);
  }
}

}  // namespace
}  // namespace tovane
