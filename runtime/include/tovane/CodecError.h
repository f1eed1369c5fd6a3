#pragma once

#include <stdexcept>

namespace tovane {

// A message that a codec cannot encode or decode (malformed, truncated or too deep).
class CodecError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace tovane
