#include "src/zarn/models/adwall/data/adwallV2/AdwallV2Global.h"

#include "src/zarn/data/JsonFields.h"

namespace zarn {

AdwallV2Global AdwallV2Global::fromJson(const boost::json::value& v) {
  const boost::json::object& o = requireObject(v, "AdwallV2Global");
  AdwallV2Global r;
  r.configVersion = readInt(o, "configVersion", r.configVersion);
  r.publicationDate = readText(o, "publicationDate", r.publicationDate);
  r.quests = readRecordMap<AdwallV2GlobalQuests>(o, "quests");
  return r;
}

boost::json::object AdwallV2Global::toJson() const {
  boost::json::object out;
  out["configVersion"] = configVersion;
  out["publicationDate"] = publicationDate;
  out["quests"] = writeRecordMap(quests);
  return out;
}

}  // namespace zarn
