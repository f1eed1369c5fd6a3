#pragma once

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <cstdint>
#include <string>

#include "src/zarn/data/OrderedMap.h"
#include "src/zarn/models/adwall/data/adwallV2/AdwallV2GlobalQuests.h"

namespace zarn {

// The global configuration ("config.json" of the global documents, cached as
// "adwallV2_global.json").
struct AdwallV2Global {
  // Version of this document, compared with the global version document's `version`.
  std::int64_t configVersion = 0;
  std::string publicationDate;
  // Every promoted quest, keyed by quest id, in document order.
  OrderedMap<AdwallV2GlobalQuests> quests;

  // Reads a record by the rules of JsonFields.h; `quests` values through
  // AdwallV2GlobalQuests::fromJson. Throws JsonFormatError when `v` is not an object or any
  // field at any depth has the wrong kind.
  static AdwallV2Global fromJson(const boost::json::value& v);

  // All three fields, keyed and ordered as declared above.
  boost::json::object toJson() const;
};

}  // namespace zarn
