#pragma once

// Small damage done to a well-formed text, for tests that a reader takes any text whole or
// refuses it whole.

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

namespace zarn::test {

// Calls `check` with `base` changed in one place: each of `inserts` put at every position
// (before the first character up to after the last), then each single character removed.
inline void forEachOneEdit(std::string_view base, std::initializer_list<std::string_view> inserts,
                           const std::function<void(const std::string&)>& check) {
  for (const std::string_view insert : inserts) {
    for (std::size_t at = 0; at <= base.size(); ++at) {
      std::string text(base);
      text.insert(at, insert);
      check(text);
    }
  }
  for (std::size_t at = 0; at < base.size(); ++at) {
    std::string text(base);
    text.erase(at, 1);
    check(text);
  }
}

}  // namespace zarn::test
