#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zarn {

// The tracking links of ad-wall entries, as stored in the configuration (percent-encoded,
// with numbered placeholders) and as they are opened or hit. Pure functions, no state.
class TrackingLink {
 public:
  // The longest link that is ever built, in bytes. Far above any real tracking link; it
  // stops attribution values that name later placeholders from doubling a link pass after
  // pass.
  static constexpr std::size_t kMaxBytes = 1024 * 1024;

  // `stored` percent-decoded as a URI component (RFC 3986): "%" and two hexadecimal digits
  // (either case) stand for one byte, every other ASCII character for itself ("+" stays a
  // "+"). Throws std::invalid_argument when `stored` holds a character outside ASCII, a "%"
  // without two hexadecimal digits after it, or escapes whose bytes are not UTF-8.
  static std::string decode(std::string_view stored);

  // `link` with its placeholders filled: for N = 1, 2, ... in turn, every "attrparam<N>"
  // (N in decimal) in the link as the earlier turns left it, left to right without overlaps,
  // is replaced by attribution[N - 1]. So "attrparam1" also takes the start of
  // "attrparam12", and a value that names a later placeholder is filled again in that
  // placeholder's turn. Each turn is one scan of the link. nullopt as soon as the link is,
  // or any turn would make it, longer than kMaxBytes, even when a later turn would shorten
  // it again.
  static std::optional<std::string> fill(std::string link,
                                         const std::vector<std::string>& attribution);
};

}  // namespace zarn
