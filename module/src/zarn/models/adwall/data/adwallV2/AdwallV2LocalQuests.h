#pragma once

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <cstdint>
#include <string>
#include <vector>

#include "src/zarn/data/OrderedMap.h"

namespace zarn {

// This game's settings for one quest in one placement.
struct AdwallV2LocalQuests {
  // Sort key within the placement, smallest first.
  std::int64_t priority = 10000;
  // The quest is offered only when this is exactly 1.
  std::int64_t enabled = 0;
  // Lowest host build that is offered the quest.
  std::int64_t minBuild = 0;
  std::string re;
  OrderedMap<std::string> custom;
  // Values for the tracking links' placeholders, the first for position 1.
  std::vector<std::string> attribution;

  // Reads a record by the rules of JsonFields.h. Throws JsonFormatError when `v` is not an
  // object or a field has the wrong kind.
  static AdwallV2LocalQuests fromJson(const boost::json::value& v);

  // All six fields, keyed and ordered as declared above.
  boost::json::object toJson() const;
};

}  // namespace zarn
