#pragma once

#include <boost/json/object.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zarn {

// The progress of one quest for this player.
struct AdwallExternalProgressData {
  // Quest id: the quest's key in the global configuration.
  std::string id;
  // 0 notStarted, 1 started, 2 completed, 3 claimed, 4 completedBeforeStart; values outside
  // that range are kept as read.
  std::int64_t status = 0;
  // Element 0: decimal id of the game in which the quest was started; element 1: the
  // placement of that click. No list is distinct from an empty list.
  std::optional<std::vector<std::string>> params;

  // Reads a record from a decoded JSON object. Absent or null keys take the defaults
  // above (null or absent `params` gives an empty list); numbers are truncated toward
  // zero. Throws JsonFormatError when a value has another kind, or when `params` holds a
  // null or any other non-text element.
  static AdwallExternalProgressData fromJson(const boost::json::object& object);

  // {"id", "status", "params"} in this order; no list writes `params` as null.
  boost::json::object toJson() const;

  // Same id, status and params (no list differs from an empty list).
  bool operator==(const AdwallExternalProgressData&) const = default;
};

}  // namespace zarn
