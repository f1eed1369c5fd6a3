#pragma once

#include <boost/json/object.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/zarn/data/OrderedMap.h"
#include "src/zarn/models/adwallExternal/data/AdwallExternalProgressData.h"

namespace zarn {

// The player's cross-promotion state, kept between runs in the state file.
struct AdwallExternalPlayerData {
  // Quest id -> progress. An empty optional is an entry read as null from a state file that
  // this system did not write; every operation treats it as a missing quest and it is
  // written back as null.
  using ProgressMap = OrderedMap<std::optional<AdwallExternalProgressData>>;
  // Game id (decimal) -> its All-games record, fields in order; a null element is kept.
  using AllGamesMap = OrderedMap<std::vector<std::optional<std::string>>>;

  static constexpr std::string_view kStateFile = "adwallV2_external_state.json";

  // The player's cross-promotion id; "" until one is chosen.
  std::string id;
  // Creation time of the record, whole seconds since 1970.
  std::int64_t ct = 0;
  // Kept as read; nothing sets them.
  std::int64_t lu = 0;
  std::string lp;
  ProgressMap prg;
  AllGamesMap agd;

  // Reads a record from a decoded JSON object by the strict rules of the state file: absent
  // or null keys take the defaults above; numbers are truncated toward zero; a `prg` member
  // that is null becomes an empty entry; an `agd` list keeps its nulls. Throws
  // JsonFormatError, building nothing, when any value has another kind (a `prg` member
  // that is neither null nor an object, an `agd` value that is not a list, an `agd`
  // element that is neither text nor null).
  static AdwallExternalPlayerData fromJson(const boost::json::object& object);

  // Reads the state file's text: parseDocument (nesting limited), which must give an object,
  // then fromJson. Throws (JsonFormatError) on any failure, building nothing.
  static AdwallExternalPlayerData fromText(std::string_view text);

  // {"id", "ct", "lu", "lp", "prg", "agd"} in this order; `prg` as an object of progress
  // objects (null for an empty entry).
  boost::json::object toJson() const;

  // Compact UTF-8 JSON text of toJson(), as the state file holds it.
  std::string toText() const;
};

}  // namespace zarn
