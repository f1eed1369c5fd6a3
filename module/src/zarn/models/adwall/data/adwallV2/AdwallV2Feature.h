#pragma once

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <string>
#include <vector>

#include "src/zarn/data/OrderedMap.h"
#include "src/zarn/models/adwall/data/adwallV2/AdwallV2LocalQuests.h"

namespace zarn {

// One placement of the local configuration.
struct AdwallV2Feature {
  std::vector<std::string> quests;
  // The quests the placement shows, keyed by quest id, in document order.
  OrderedMap<AdwallV2LocalQuests> contents;

  // Reads a record by the rules of JsonFields.h; `contents` values through
  // AdwallV2LocalQuests::fromJson. Throws JsonFormatError when `v` is not an object or any
  // field at any depth has the wrong kind.
  static AdwallV2Feature fromJson(const boost::json::value& v);

  // {"quests", "contents"} in this order.
  boost::json::object toJson() const;
};

}  // namespace zarn
