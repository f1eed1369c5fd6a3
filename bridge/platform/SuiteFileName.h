#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zarn {

// Maps an app-group suite name (which arrives in a downloaded configuration and may hold any
// bytes) to the name of the one file that keeps the suite.
//
// The result is always a plain file name: it never holds "/", never is "." or "..", never
// holds NUL or control characters and is at most kMaxLength bytes long, so it cannot leave
// the directory it is joined to. Two different suite names never map to the same file name.
class SuiteFileName {
 public:
  // Upper bound of the result's length; leaves room for the "-wal", "-shm" and "-journal"
  // files SQLite keeps beside the database within the usual 255-byte name limit.
  static constexpr std::size_t kMaxLength = 220;

  // None for the empty name (it names no suite). Otherwise:
  // - every byte outside [A-Za-z0-9_-] written as "%XX" (two upper-case hex digits), every
  //   byte inside kept, then ".sqlite";
  // - when that text would pass kMaxLength: "~", the SHA-256 of the raw name in lower-case
  //   hex, then ".sqlite". An escaped name never holds "~", so the two forms never meet.
  static std::optional<std::string> forSuite(std::string_view suite);
};

}  // namespace zarn
