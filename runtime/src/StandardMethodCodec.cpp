/*
 * Turns JSON values, method calls and reply envelopes into a compact tagged byte form and back.
 * Writer and Reader mirror each other: a value is a tag byte followed by its payload, and lists
 * and maps recurse through the same value functions. The codec's methods put those pieces
 * together, so any change to the layout must be made on both sides. Reader checks lengths before
 * it uses them and reports malformed input as CodecError, and each decode method ends by requiring
 * that no bytes are left.
 */
#include "tovane/StandardMethodCodec.h"

#include <bit>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/string.hpp>
#include <cstdint>
#include <limits>
#include <string_view>
#include <utility>

#include "tovane/Utf8.h"

namespace tovane {
namespace {

// These numbers are part of the encoded form: renumbering one makes bytes written earlier decode
// as something else.
enum Tag : std::uint8_t {
  kNullTag = 0,
  kTrueTag = 1,
  kFalseTag = 2,
  kInt64Tag = 3,
  kDoubleTag = 4,
  kTextTag = 5,
  kListTag = 6,
  kMapTag = 7,
};

constexpr std::uint8_t kSuccessReply = 0x00;
constexpr std::uint8_t kErrorReply = 0x01;
// Nine groups of 7 bits cover 63 bits, so a 64-bit size can need a tenth byte for its last bit.
constexpr int kMaxSizeBytes = 10;

class Writer {
 public:
  Bytes take() { return std::move(out_); }

  void byte(std::uint8_t b) { out_.push_back(b); }

  // Least significant byte first, whatever the byte order of the machine: 1 becomes 01 followed by
  // seven 00 bytes.
  void fixed64(std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }

  // Seven bits a byte, lowest group first, with the high bit set while more follow. For 300 the
  // first byte is AC (the low group 2C plus 80), then 300 >> 7 = 2 gives 02.
  void size(std::uint64_t v) {
    while (v >= 0x80) {
      out_.push_back(static_cast<std::uint8_t>(v | 0x80));
      v >>= 7;
    }
    out_.push_back(static_cast<std::uint8_t>(v));
  }

  void utf8(std::string_view text) {
    // The prefix counts bytes, not characters, which is what the reader needs to find the end.
    size(text.size());
    out_.insert(out_.end(), text.begin(), text.end());
  }

  void value(const boost::json::value& v) {
    switch (v.kind()) {
      case boost::json::kind::null:
        byte(kNullTag);
        return;
      case boost::json::kind::bool_:
        byte(v.get_bool() ? kTrueTag : kFalseTag);
        return;
      case boost::json::kind::int64:
        byte(kInt64Tag);
        fixed64(static_cast<std::uint64_t>(v.get_int64()));
        return;
      case boost::json::kind::uint64:
        // Signed and unsigned integers share one tag, so 2^63 would read back as a negative
        // number. Refusing it keeps the value from changing silently.
        if (v.get_uint64() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
          throw CodecError("unsigned integer above the int64 range cannot be encoded");
        }
        byte(kInt64Tag);
        fixed64(v.get_uint64());
        return;
      case boost::json::kind::double_:
        byte(kDoubleTag);
        // The bit pattern is copied rather than formatted, so negative zero and fractions come
        // back exactly.
        fixed64(std::bit_cast<std::uint64_t>(v.get_double()));
        return;
      case boost::json::kind::string:
        byte(kTextTag);
        utf8(v.get_string());
        return;
      case boost::json::kind::array:
        byte(kListTag);
        size(v.get_array().size());
        for (const auto& element : v.get_array()) value(element);
        return;
      case boost::json::kind::object:
        byte(kMapTag);
        size(v.get_object().size());
        for (const auto& pair : v.get_object()) {
          utf8(pair.key());
          value(pair.value());
        }
        return;
    }
  }

 private:
  Bytes out_;
};

class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  void expectEnd() const {
    if (remaining() != 0) throw CodecError("bytes left over after the last value");
  }

  std::uint8_t byte() {
    if (remaining() == 0) throw CodecError("truncated message");
    return bytes_[pos_++];
  }

  // `depth` is the number of lists and maps around this value; callers start at 0 and each
  // container passes on one more.
  boost::json::value value(std::size_t depth) {
    switch (byte()) {
      case kNullTag:
        return nullptr;
      case kTrueTag:
        return true;
      case kFalseTag:
        return false;
      case kInt64Tag:
        // An integer that was unsigned when encoded comes back as int64, with the same numeric
        // value.
        return static_cast<std::int64_t>(fixed64());
      case kDoubleTag:
        return std::bit_cast<double>(fixed64());
      case kTextTag:
        return boost::json::string(utf8());
      case kListTag:
        return list(depth + 1);
      case kMapTag:
        return map(depth + 1);
      default:
        throw CodecError("unknown value tag");
    }
  }

 private:
  std::size_t remaining() const { return bytes_.size() - pos_; }

  std::uint64_t fixed64() {
    if (remaining() < 8) throw CodecError("truncated message");
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= std::uint64_t{bytes_[pos_ + i]} << (8 * i);
    pos_ += 8;
    return v;
  }

  // Reverses Writer::size: AC 02 gives 0x2C | (2 << 7) = 44 + 256 = 300. A size that runs off the
  // end of the input fails in byte().
  std::uint64_t size() {
    std::uint64_t result = 0;
    for (int i = 0; i < kMaxSizeBytes; ++i) {
      const std::uint8_t b = byte();
      const std::uint64_t group = b & 0x7F;
      // The tenth group is shifted by 63, so just its lowest bit fits; a larger group would lose
      // bits without notice.
      if (i == kMaxSizeBytes - 1 && group > 1) throw CodecError("size overflows 64 bits");
      result |= group << (7 * i);
      if ((b & 0x80) == 0) {
        // 80 00 would also mean 0. Refusing it leaves one accepted spelling for each size, the one
        // Writer produces.
        if (group == 0 && i > 0) throw CodecError("size has a redundant trailing zero group");
        return result;
      }
    }
    throw CodecError("size longer than 10 bytes");
  }

  // The result is a view into the input bytes, not a copy, so it must not outlive them.
  std::string_view utf8() {
    const std::uint64_t n = size();
    // Compared with what is left rather than by adding to `pos_`, since a huge `n` could make that
    // sum wrap.
    if (n > remaining()) throw CodecError("text longer than the message");
    const std::string_view text(reinterpret_cast<const char*>(bytes_.data() + pos_), n);
    if (!isValidUtf8(text)) throw CodecError("text is not well-formed UTF-8");
    pos_ += n;
    return text;
  }

  static void checkDepth(std::size_t depth) {
    // Nested containers recurse on the call stack, so this limit bounds the stack that a message
    // can use up.
    if (depth > StandardMethodCodec::kMaxDepth) throw CodecError("values nested too deeply");
  }

  // Counts are checked against the bytes left before anything is built: every element takes
  // at least one byte and every map pair at least two.
  boost::json::value list(std::size_t depth) {
    checkDepth(depth);
    const std::uint64_t count = size();
    if (count > remaining()) throw CodecError("list count larger than the message");
    boost::json::array elements;
    for (std::uint64_t i = 0; i < count; ++i) elements.push_back(value(depth));
    return elements;
  }

  boost::json::value map(std::size_t depth) {
    checkDepth(depth);
    const std::uint64_t count = size();
    // Halving the bytes left avoids doubling `count`, which could overflow.
    if (count > remaining() / 2) throw CodecError("map count larger than the message");
    boost::json::object pairs;
    for (std::uint64_t i = 0; i < count; ++i) {
      const std::string_view key = utf8();
      // A repeated key is accepted and its last value wins. The key was read in a statement of its
      // own, because it must leave the input before its value does.
      pairs.insert_or_assign(key, value(depth));
    }
    return pairs;
  }

  std::span<const std::uint8_t> bytes_;
  std::size_t pos_ = 0;
};

}  // namespace

Bytes StandardMethodCodec::encodeValue(const boost::json::value& value) {
  Writer writer;
  writer.value(value);
  return writer.take();
}

boost::json::value StandardMethodCodec::decodeValue(std::span<const std::uint8_t> bytes) {
  Reader reader(bytes);
  boost::json::value value = reader.value(0);
  reader.expectEnd();
  return value;
}

Bytes StandardMethodCodec::encodeMethodCall(const MethodCall& call) {
  Writer writer;
  // The name is laid out as an ordinary text value, which lets decodeMethodCall read it with
  // value().
  writer.byte(kTextTag);
  writer.utf8(call.method);
  writer.value(call.arguments);
  return writer.take();
}

MethodCall StandardMethodCodec::decodeMethodCall(std::span<const std::uint8_t> bytes) {
  Reader reader(bytes);
  boost::json::value method = reader.value(0);
  if (!method.is_string()) throw CodecError("method name is not text");
  boost::json::value arguments = reader.value(0);
  reader.expectEnd();
  return MethodCall{std::string(method.get_string()), std::move(arguments)};
}

Bytes StandardMethodCodec::encodeSuccessEnvelope(const boost::json::value& result) {
  Writer writer;
  writer.byte(kSuccessReply);
  writer.value(result);
  return writer.take();
}

// After the kind byte come three values: the code, the message or null, and the details. The null
// keeps the position of the details fixed when there is no message.
Bytes StandardMethodCodec::encodeErrorEnvelope(std::string_view code,
                                               const std::optional<std::string>& message,
                                               const boost::json::value& details) {
  Writer writer;
  writer.byte(kErrorReply);
  writer.byte(kTextTag);
  writer.utf8(code);
  if (message) {
    writer.byte(kTextTag);
    writer.utf8(*message);
  } else {
    writer.byte(kNullTag);
  }
  writer.value(details);
  return writer.take();
}

boost::json::value StandardMethodCodec::decodeEnvelope(const std::optional<Bytes>& reply,
                                                       std::string_view channel,
                                                       std::string_view method) {
  // No answer and an empty answer both mean that nobody handled the call. A null result is
  // different: it arrives as two bytes, 00 00.
  if (!reply || reply->empty()) throw NotImplementedError(method, channel);
  Reader reader(*reply);
  switch (reader.byte()) {
    case kSuccessReply: {
      boost::json::value result = reader.value(0);
      reader.expectEnd();
      return result;
    }
    case kErrorReply: {
      boost::json::value code = reader.value(0);
      if (!code.is_string()) throw CodecError("error code is not text");
      boost::json::value message = reader.value(0);
      if (!message.is_string() && !message.is_null()) {
        throw CodecError("error message is neither text nor null");
      }
      boost::json::value details = reader.value(0);
      // Checked before the throw below, so a malformed error reply surfaces as CodecError and not
      // as PlatformError.
      reader.expectEnd();
      std::optional<std::string> text;
      if (message.is_string()) text = std::string(message.get_string());
      throw PlatformError(std::string(code.get_string()), std::move(text), std::move(details));
    }
    default:
      throw CodecError("unknown reply kind");
  }
}

}  // namespace tovane
