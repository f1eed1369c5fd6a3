/*
 * Checks UTF-8 in one pass, choosing a sequence's length and the range of its second byte from the
 * lead byte, then testing the remaining bytes.
 */
#include "tovane/Utf8.h"

#include <cstddef>
#include <cstdint>

namespace tovane {
namespace {

bool inRange(std::uint8_t byte, std::uint8_t low, std::uint8_t high) {
  return byte >= low && byte <= high;
}

}  // namespace

bool isValidUtf8(std::string_view bytes) {
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  auto at = [&](std::size_t k) { return static_cast<std::uint8_t>(bytes[k]); };
  while (i < n) {
    const std::uint8_t lead = at(i);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    // The first continuation byte's range depends on the lead: it excludes overlong forms
    // (E0, F0), surrogates (ED) and code points above U+10FFFF (F4).
    std::size_t length = 0;
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xBF;
    // Starts at C2 because C0 and C1 could only begin overlong forms of ASCII.
    if (inRange(lead, 0xC2, 0xDF)) {
      length = 2;
    } else if (lead == 0xE0) {
      // ED A0 80 would be U+D800; E0 and ED are tested before the E1..EF range, which contains ED.
      length = 3;
      low = 0xA0;
    } else if (lead == 0xED) {
      length = 3;
      high = 0x9F;
    } else if (inRange(lead, 0xE1, 0xEF)) {
      length = 3;
    } else if (lead == 0xF0) {
      length = 4;
      low = 0x90;
    } else if (lead == 0xF4) {
      length = 4;
      high = 0x8F;
    } else if (inRange(lead, 0xF1, 0xF3)) {
      length = 4;
    } else {
      // A stray continuation byte, C0, C1 or F5 and above.
      return false;
    }
    // The length test comes first, so at(i + 1) stays inside the text.
    if (n - i < length || !inRange(at(i + 1), low, high)) return false;
    for (std::size_t k = 2; k < length; ++k) {
      if (!inRange(at(i + k), 0x80, 0xBF)) return false;
    }
    i += length;
  }
  return true;
}

}  // namespace tovane
