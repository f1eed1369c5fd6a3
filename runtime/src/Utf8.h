#pragma once

#include <string_view>

namespace tovane {

// True when `bytes` is well-formed UTF-8: no overlong forms, no surrogates (U+D800..U+DFFF),
// nothing above U+10FFFF and no truncated sequence. The empty text is well-formed.
bool isValidUtf8(std::string_view bytes);

}  // namespace tovane
