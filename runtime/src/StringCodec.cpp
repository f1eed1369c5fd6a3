/*
 * Copies optional text to message bytes and back, keeping an absent message distinct from an empty
 * one; decoding throws CodecError when the bytes are not well-formed UTF-8.
 */
#include "tovane/StringCodec.h"

#include "tovane/CodecError.h"
#include "tovane/Utf8.h"

namespace tovane {

std::optional<Bytes> StringCodec::encode(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return Bytes(text->begin(), text->end());
}

std::optional<std::string> StringCodec::decode(const std::optional<Bytes>& bytes) {
  if (!bytes) return std::nullopt;
  std::string text(bytes->begin(), bytes->end());
  if (!isValidUtf8(text)) throw CodecError("message is not well-formed UTF-8");
  return text;
}

}  // namespace tovane
