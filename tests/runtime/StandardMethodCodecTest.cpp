#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "tovane/StandardMethodCodec.h"

namespace tovane {
namespace {

namespace json = boost::json;
using Codec = StandardMethodCodec;

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

Bytes repeat(const Bytes& unit, std::size_t times) {
  Bytes out(unit.size() * times);
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = unit[i % unit.size()];
  return out;
}

json::value nestedLists(std::size_t depth) {
  json::value v = nullptr;
  for (std::size_t i = 0; i < depth; ++i) v = json::array{std::move(v)};
  return v;
}

struct RoundTripCase {
  std::string name;
  json::value value;
};

std::vector<RoundTripCase> roundTripCases() {
  return {
      {"null", nullptr},
      {"true", true},
      {"false", false},
      {"zero", std::int64_t{0}},
      {"minus one", std::int64_t{-1}},
      {"int64 min", std::numeric_limits<std::int64_t>::min()},
      {"int64 max", std::numeric_limits<std::int64_t>::max()},
      {"double", 3.25},
      {"negative zero", -0.0},
      {"double max", std::numeric_limits<double>::max()},
      {"double lowest", std::numeric_limits<double>::lowest()},
      {"denormal", std::numeric_limits<double>::denorm_min()},
      {"infinity", std::numeric_limits<double>::infinity()},
      {"empty text", ""},
      {"text with NUL", json::string(std::string_view("a\0b", 3))},
      {"non-ASCII text", "h\xC3\xA9llo \xE2\x9C\x93 \xF0\x9F\x98\x80"},
      {"long text (multi-byte size)", json::string(300, 'x')},
      {"empty list", json::array{}},
      {"empty map", json::object{}},
      {"mixed list", json::array{nullptr, true, 1, 2.5, "x", json::array{}, json::object{}}},
      {"map order kept", json::object{{"zeta", 1}, {"alpha", 2}, {"mid", 3}, {"", 4}}},
      {"non-ASCII key", json::object{{"cl\xC3\xA9", "v"}}},
      {"nested", json::object{{"list", json::array{json::object{{"b", json::array{1, 2}}}, -0.0}},
                              {"map", json::object{{"y", nullptr}, {"x", false}}}}},
      {"nested to the depth limit", nestedLists(Codec::kMaxDepth)},
  };
}

TEST(StandardMethodCodecTest, RoundTripsEveryKind) {
  for (const auto& c : roundTripCases()) {
    SCOPED_TRACE(c.name);
    const Bytes encoded = Codec::encodeValue(c.value);
    const json::value decoded = Codec::decodeValue(encoded);
    EXPECT_EQ(decoded, c.value);
    // Equal bytes also pin what == cannot see: key order and the sign of zero.
    EXPECT_EQ(Codec::encodeValue(decoded), encoded);
  }
}

TEST(StandardMethodCodecTest, DecodedMapKeepsKeyOrder) {
  const json::object in{{"zeta", 1}, {"alpha", 2}, {"mid", 3}};
  const json::value out = Codec::decodeValue(Codec::encodeValue(in));
  std::vector<std::string> keys;
  for (const auto& pair : out.as_object()) keys.emplace_back(pair.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"zeta", "alpha", "mid"}));
}

TEST(StandardMethodCodecTest, NegativeZeroKeepsItsSign) {
  const json::value out = Codec::decodeValue(Codec::encodeValue(-0.0));
  ASSERT_TRUE(out.is_double());
  EXPECT_TRUE(std::signbit(out.get_double()));
}

TEST(StandardMethodCodecTest, EncodesTheDocumentedBytes) {
  struct Case {
    std::string name;
    json::value value;
    Bytes bytes;
  };
  const std::vector<Case> cases = {
      {"null", nullptr, {0x00}},
      {"true", true, {0x01}},
      {"false", false, {0x02}},
      {"int64", std::int64_t{0x0102}, {0x03, 0x02, 0x01, 0, 0, 0, 0, 0, 0}},
      {"negative int64", std::int64_t{-2}, {0x03, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"double", 1.0, {0x04, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F}},
      {"text", "h\xC3\xA9", {0x05, 0x03, 'h', 0xC3, 0xA9}},
      {"list", json::array{true, nullptr}, {0x06, 0x02, 0x01, 0x00}},
      {"map",
       json::object{{"b", 1.0}, {"a", false}},
       {0x07, 0x02, 0x01, 'b', 0x04, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F, 0x01, 'a', 0x02}},
      {"small uint64 as int64", std::uint64_t{5}, {0x03, 0x05, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Codec::encodeValue(c.value), c.bytes);
  }
}

TEST(StandardMethodCodecTest, EncodesSizesAsLeb128) {
  const Bytes encoded = Codec::encodeValue(json::string(300, 'x'));
  ASSERT_EQ(encoded.size(), 3u + 300u);
  EXPECT_EQ(encoded[0], 0x05);
  EXPECT_EQ(encoded[1], 0xAC);
  EXPECT_EQ(encoded[2], 0x02);
}

TEST(StandardMethodCodecTest, Uint64WithinInt64DecodesAsInt64) {
  const std::uint64_t max = std::numeric_limits<std::int64_t>::max();
  const json::value out = Codec::decodeValue(Codec::encodeValue(max));
  ASSERT_TRUE(out.is_int64());
  EXPECT_EQ(out.get_int64(), std::numeric_limits<std::int64_t>::max());
}

TEST(StandardMethodCodecTest, Uint64AboveInt64CannotBeEncoded) {
  const std::uint64_t tooBig = std::uint64_t{std::numeric_limits<std::int64_t>::max()} + 1;
  EXPECT_THROW(Codec::encodeValue(tooBig), CodecError);
  EXPECT_THROW(Codec::encodeValue(json::array{1, json::object{{"k", tooBig}}}), CodecError);
}

struct MalformedCase {
  std::string name;
  Bytes bytes;
};

std::vector<MalformedCase> malformedCases() {
  const Bytes ff9 = repeat({0xFF}, 9);
  return {
      {"empty buffer", {}},
      {"truncated int64", {0x03, 1, 2, 3, 4, 5, 6, 7}},
      {"truncated double", {0x04, 0, 0, 0}},
      {"text size missing", {0x05}},
      {"truncated text", {0x05, 0x03, 'a', 'b'}},
      {"truncated size", {0x05, 0x80}},
      {"size of 11 bytes", concat({{0x05}, repeat({0x80}, 10), {0x00}})},
      {"size of 11 bytes (non-zero)", concat({{0x05}, repeat({0xFF}, 10), {0x01}})},
      {"size overflowing 64 bits", concat({{0x05}, ff9, {0x02}})},
      {"size wrapping to zero past 64 bits", concat({{0x05}, repeat({0x80}, 9), {0x02}})},
      {"size with redundant zero group", {0x05, 0x80, 0x00}},
      {"size 1 with redundant zero group", {0x05, 0x81, 0x00, 'a'}},
      {"huge text size", concat({{0x05}, ff9, {0x01}, {'a'}})},
      {"list count above remaining bytes", {0x06, 0x03, 0x00, 0x00}},
      {"huge list count", concat({{0x06}, repeat({0xFF}, 8), {0x7F}, {0x00}})},
      {"truncated list", {0x06, 0x02, 0x00}},
      {"map count above half the remaining bytes", {0x07, 0x02, 0x00, 0x00, 0x00}},
      {"huge map count", concat({{0x07}, repeat({0xFF}, 8), {0x7F}, {0x00, 0x00}})},
      {"map key truncated", {0x07, 0x01, 0x05, 'a'}},
      {"map value missing", {0x07, 0x01, 0x01, 'a'}},
      {"unknown tag", {0x08}},
      {"unknown tag 0xFF", {0xFF}},
      {"unknown tag inside list", {0x06, 0x01, 0x09}},
      {"invalid UTF-8 text", {0x05, 0x01, 0xFF}},
      {"overlong UTF-8 text", {0x05, 0x02, 0xC0, 0x80}},
      {"surrogate in text", {0x05, 0x03, 0xED, 0xA0, 0x80}},
      {"text ending mid-sequence", {0x05, 0x02, 'a', 0xC3}},
      {"invalid UTF-8 key", {0x07, 0x01, 0x01, 0xFF, 0x00}},
      {"surrogate in key", {0x07, 0x01, 0x03, 0xED, 0xB0, 0x80, 0x00}},
      {"lists nested past the limit", concat({repeat({0x06, 0x01}, Codec::kMaxDepth + 1), {0x00}})},
      {"maps nested past the limit",
       concat({repeat({0x07, 0x01, 0x00}, Codec::kMaxDepth + 1), {0x00}})},
      {"trailing byte after null", {0x00, 0x00}},
      {"trailing byte after list", {0x06, 0x00, 0xFF}},
  };
}

TEST(StandardMethodCodecTest, MalformedBuffersAreRejected) {
  for (const auto& c : malformedCases()) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(Codec::decodeValue(c.bytes), CodecError);
  }
}

TEST(StandardMethodCodecTest, LargestSizeIsDecodedBeforeTheLengthCheck) {
  // A well-formed 10-byte size (2^63) is read, then refused for exceeding the buffer.
  const Bytes bytes = concat({{0x05}, repeat({0x80}, 9), {0x01}});
  EXPECT_THROW(Codec::decodeValue(bytes), CodecError);
}

TEST(StandardMethodCodecTest, MillionNestedContainersThrowInsteadOfOverflowing) {
  constexpr std::size_t kLevels = 1'000'000;
  EXPECT_THROW(Codec::decodeValue(repeat({0x06, 0x01}, kLevels)), CodecError);
  EXPECT_THROW(Codec::decodeValue(repeat({0x06}, kLevels)), CodecError);
  EXPECT_THROW(Codec::decodeValue(repeat({0x07, 0x01, 0x00}, kLevels)), CodecError);
}

TEST(StandardMethodCodecTest, MethodCallRoundTrips) {
  const MethodCall call{"getThing", json::object{{"id", 7}, {"tags", json::array{"a", "b"}}}};
  const Bytes encoded = Codec::encodeMethodCall(call);
  EXPECT_EQ(Bytes(encoded.begin(), encoded.begin() + 10),
            (Bytes{0x05, 0x08, 'g', 'e', 't', 'T', 'h', 'i', 'n', 'g'}));
  const MethodCall decoded = Codec::decodeMethodCall(encoded);
  EXPECT_EQ(decoded.method, call.method);
  EXPECT_EQ(decoded.arguments, call.arguments);
}

TEST(StandardMethodCodecTest, MalformedMethodCallsAreRejected) {
  const std::vector<MalformedCase> cases = {
      {"empty", {}},
      {"method name is null", {0x00, 0x00}},
      {"method name is a list", {0x06, 0x00, 0x00}},
      {"arguments missing", {0x05, 0x01, 'm'}},
      {"trailing bytes after arguments", {0x05, 0x01, 'm', 0x00, 0x00}},
      {"method name not UTF-8", {0x05, 0x01, 0xFE, 0x00}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(Codec::decodeMethodCall(c.bytes), CodecError);
  }
}

TEST(StandardMethodCodecTest, SuccessEnvelopeYieldsItsValue) {
  const json::value result = json::object{{"ok", true}, {"n", 3}};
  EXPECT_EQ(Codec::encodeSuccessEnvelope(nullptr), (Bytes{0x00, 0x00}));
  EXPECT_EQ(Codec::decodeEnvelope(Codec::encodeSuccessEnvelope(result), "ch", "m"), result);
}

TEST(StandardMethodCodecTest, ErrorEnvelopeThrowsPlatformError) {
  const json::value details = json::object{{"retry", false}, {"after", 2}};
  try {
    Codec::decodeEnvelope(Codec::encodeErrorEnvelope("E_BUSY", "busy now", details), "ch", "m");
    FAIL() << "no PlatformError";
  } catch (const PlatformError& e) {
    EXPECT_EQ(e.code(), "E_BUSY");
    EXPECT_EQ(e.message(), std::optional<std::string>("busy now"));
    EXPECT_EQ(e.details(), details);
    EXPECT_STREQ(e.what(), R"(PlatformException(E_BUSY, busy now, {"retry":false,"after":2}))");
  }
}

TEST(StandardMethodCodecTest, ErrorEnvelopeWithoutMessage) {
  const Bytes encoded = Codec::encodeErrorEnvelope("c", std::nullopt, nullptr);
  EXPECT_EQ(encoded, (Bytes{0x01, 0x05, 0x01, 'c', 0x00, 0x00}));
  try {
    Codec::decodeEnvelope(encoded, "ch", "m");
    FAIL() << "no PlatformError";
  } catch (const PlatformError& e) {
    EXPECT_EQ(e.code(), "c");
    EXPECT_EQ(e.message(), std::nullopt);
    EXPECT_TRUE(e.details().is_null());
    EXPECT_STREQ(e.what(), "PlatformException(c, null, null)");
  }
}

TEST(StandardMethodCodecTest, EmptyReplyIsNotImplemented) {
  for (const std::optional<Bytes>& reply :
       {std::optional<Bytes>{}, std::optional<Bytes>{Bytes{}}}) {
    try {
      Codec::decodeEnvelope(reply, "app/channel", "doIt");
      FAIL() << "no NotImplementedError";
    } catch (const NotImplementedError& e) {
      EXPECT_STREQ(e.what(),
                   "MissingPluginException(No implementation found for method doIt on channel "
                   "app/channel)");
    }
  }
}

TEST(StandardMethodCodecTest, MalformedEnvelopesAreCodecErrors) {
  const std::vector<MalformedCase> cases = {
      {"unknown reply kind", {0x02, 0x00}},
      {"unknown reply kind 0xFF", {0xFF}},
      {"success without value", {0x00}},
      {"success with trailing bytes", {0x00, 0x00, 0x00}},
      {"error code not text", {0x01, 0x03, 1, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x00}},
      {"error message neither text nor null", {0x01, 0x05, 0x01, 'c', 0x01, 0x00}},
      {"error without details", {0x01, 0x05, 0x01, 'c', 0x00}},
      {"error without message", {0x01, 0x05, 0x01, 'c'}},
      {"error with trailing bytes", {0x01, 0x05, 0x01, 'c', 0x00, 0x00, 0x00}},
      {"error code truncated", {0x01, 0x05, 0x04, 'c'}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(Codec::decodeEnvelope(c.bytes, "ch", "m"), CodecError);
  }
}

}  // namespace
}  // namespace tovane
