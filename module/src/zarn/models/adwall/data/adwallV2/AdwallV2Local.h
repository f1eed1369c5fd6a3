#pragma once

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <cstdint>
#include <string>

#include "src/zarn/data/OrderedMap.h"
#include "src/zarn/models/adwall/data/adwallV2/AdwallV2Feature.h"

namespace zarn {

// This game's local configuration ("config.json" of the local documents, cached as
// "adwallV2_local.json").
struct AdwallV2Local {
  // Version of this document, compared with the local version document's `version`.
  std::int64_t configVersion = 0;
  std::string publicationDate;
  // The game's placements, keyed by placement name, in document order.
  OrderedMap<AdwallV2Feature> features;

  // Reads a record by the rules of JsonFields.h; `features` values through
  // AdwallV2Feature::fromJson. Throws JsonFormatError when `v` is not an object or any field
  // at any depth has the wrong kind.
  static AdwallV2Local fromJson(const boost::json::value& v);

  // All three fields, keyed and ordered as declared above.
  boost::json::object toJson() const;
};

}  // namespace zarn
