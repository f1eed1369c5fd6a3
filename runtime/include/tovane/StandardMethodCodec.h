#pragma once

// The method channel's codec: a compact binary encoding of values, method calls and
// replies.
//
// Values are `boost::json::value`s restricted to null, booleans, 64-bit signed integers,
// doubles, UTF-8 texts, lists and maps with text keys (map order is kept). A `uint64`
// above the int64 range cannot be encoded.
//
// Byte format (all multi-byte numbers little-endian):
//
//   value   := tag payload
//   tag 0   null                    (no payload)
//   tag 1   true                    (no payload)
//   tag 2   false                   (no payload)
//   tag 3   int64                   8 bytes, two's complement
//   tag 4   double                  8 bytes, IEEE 754 binary64
//   tag 5   text                    size, then `size` bytes of UTF-8
//   tag 6   list                    count, then `count` values
//   tag 7   map                     count, then `count` pairs of (size, UTF-8 key bytes, value)
//   size, count := unsigned LEB128, at most 10 bytes, no redundant trailing zero groups
//
//   method call := value(text: method name) value(arguments)
//   reply       := empty               not implemented (also: no handler on the other side)
//                | 0x00 value          success with a value
//                | 0x01 value(text: code) value(text or null: message) value(details)
//                                      error
//
// Decoding is total: a truncated, overlong or otherwise malformed buffer, text that is not
// UTF-8, nesting deeper than `kMaxDepth`, or bytes left over after the last value, throw
// `CodecError`. No decode allocates more than a small multiple of the buffer's size.

#include <boost/json/value.hpp>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "tovane/Bytes.h"
#include "tovane/CodecError.h"
#include "tovane/MethodCall.h"

namespace tovane {

class StandardMethodCodec {
 public:
  static constexpr std::size_t kMaxDepth = 128;

  static Bytes encodeValue(const boost::json::value& value);
  static boost::json::value decodeValue(std::span<const std::uint8_t> bytes);

  static Bytes encodeMethodCall(const MethodCall& call);
  static MethodCall decodeMethodCall(std::span<const std::uint8_t> bytes);

  static Bytes encodeSuccessEnvelope(const boost::json::value& result);
  static Bytes encodeErrorEnvelope(std::string_view code, const std::optional<std::string>& message,
                                   const boost::json::value& details);

  // Decodes a reply. A success yields its value; an error reply throws `PlatformError`;
  // an empty reply (or null) throws `NotImplementedError`; malformed bytes throw
  // `CodecError`. The `channel` and `method` name the call for the not-implemented text.
  static boost::json::value decodeEnvelope(const std::optional<Bytes>& reply,
                                           std::string_view channel, std::string_view method);
};

}  // namespace tovane
