#include "src/zarn/models/adwall/data/adwallV2/AdwallV2Local.h"

#include "src/zarn/data/JsonFields.h"

namespace zarn {

AdwallV2Local AdwallV2Local::fromJson(const boost::json::value& v) {
  const boost::json::object& o = requireObject(v, "AdwallV2Local");
  AdwallV2Local r;
  r.configVersion = readInt(o, "configVersion", r.configVersion);
  r.publicationDate = readText(o, "publicationDate", r.publicationDate);
  r.features = readRecordMap<AdwallV2Feature>(o, "features");
  return r;
}

boost::json::object AdwallV2Local::toJson() const {
  boost::json::object out;
  out["configVersion"] = configVersion;
  out["publicationDate"] = publicationDate;
  out["features"] = writeRecordMap(features);
  return out;
}

}  // namespace zarn
