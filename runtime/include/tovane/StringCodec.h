#pragma once

// The message channel's codec: a message is UTF-8 text; no content means null.

#include <optional>
#include <string>
#include <string_view>

#include "tovane/Bytes.h"

namespace tovane {

class StringCodec {
 public:
  // The UTF-8 bytes of `text`; null stays null.
  static std::optional<Bytes> encode(const std::optional<std::string>& text);

  // The text of `bytes`; null stays null. Throws `CodecError` (tovane/CodecError.h) when
  // the bytes are not well-formed UTF-8.
  static std::optional<std::string> decode(const std::optional<Bytes>& bytes);
};

}  // namespace tovane
