/*
 * Converts one quest's progress to and from JSON. The two directions differ for a missing list:
 * toJson writes it as null, which fromJson reads as an empty list, so that record compares unequal
 * after a round trip.
 */
#include "src/zarn/models/adwallExternal/data/AdwallExternalProgressData.h"

#include "src/zarn/data/JsonFields.h"

namespace zarn {

AdwallExternalProgressData AdwallExternalProgressData::fromJson(const boost::json::object& object) {
  AdwallExternalProgressData r;
  r.id = readText(object, "id", r.id);
  r.status = readInt(object, "status", r.status);
  // Absent or null gives an empty list, never "no list".
  r.params = readTextList(object, "params");
  return r;
}

boost::json::object AdwallExternalProgressData::toJson() const {
  boost::json::object out;
  out["id"] = id;
  out["status"] = status;
  if (params) {
    out["params"] = writeTextList(*params);
  } else {
    out["params"] = nullptr;
  }
  return out;
}

}  // namespace zarn
