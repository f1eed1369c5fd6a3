#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "src/zarn/models/adwallExternal/data/AdwallExternalPlayerData.h"

namespace zarn {

// A Progress string with a non-empty record that holds no "~".
class ProgressDecodeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The two texts through which the maker's games on one device exchange progress. Pure
// functions: no state, no I/O except the debug lines of readAllGames.
class CrossGameEncoding {
 public:
  using ProgressMap = AdwallExternalPlayerData::ProgressMap;
  using AllGamesMap = AdwallExternalPlayerData::AllGamesMap;

  // The Progress string of `progress`: entries sorted by key in ascending code order, each
  // written as id "~" status, then "~" alone for an entry without a params list or "~" and
  // each element for one with a list, then "^"; the whole text passed through
  // ZarnUtils::sanitizeStringForRest ("~" and "^" stay unescaped). Empty entries are
  // skipped. An empty map gives "".
  static std::string encodeProgress(const ProgressMap& progress);

  // A new progress map read from a Progress string: the text percent-decoded as a whole
  // (kept as received when the bytes are not UTF-8), split at "^" (empty pieces skipped),
  // each piece split at "~" into id, status (0 when not a 64-bit signed decimal) and params
  // (fields 3 on). A later record of the same id replaces the value and keeps the first
  // place. Absent or "" gives an empty map. Throws ProgressDecodeError when a piece holds
  // no "~"; nothing is returned then. Bytes of `text` that are not UTF-8 (the JSON reader
  // never hands such text on) are kept as they are.
  static ProgressMap decodeProgress(std::optional<std::string_view> text);

  // The All-games string: for every record in map order its fields joined with ":", then
  // "_". A null field is written as an empty field.
  static std::string encodeAllGames(const AllGamesMap& games);

  // The oldest cross-promotion id offered by an All-games string.
  struct Candidate {
    std::string id;
    std::int64_t firstStart = 0;
  };

  // Reads a non-empty All-games string into `games`: split at "_" (empty records skipped),
  // each record split at ":" (empty fields kept); a record of two fields or more is stored
  // whole under field 1 (an existing key keeps its place). Among the "v1" records of six
  // fields or more, gives the one with the strictly smallest field 4 (0 when not an
  // integer), the first winning a tie; none when there is no such record. Writes the
  // debug lines of each step ("_setAllGamesData: Data array is not blank", ...), so it
  // runs on an engine's loop.
  static std::optional<Candidate> readAllGames(std::string_view text, AllGamesMap& games);
};

}  // namespace zarn
