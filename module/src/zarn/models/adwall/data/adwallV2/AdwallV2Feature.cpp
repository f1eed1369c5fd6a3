#include "src/zarn/models/adwall/data/adwallV2/AdwallV2Feature.h"

#include "src/zarn/data/JsonFields.h"

namespace zarn {

AdwallV2Feature AdwallV2Feature::fromJson(const boost::json::value& v) {
  const boost::json::object& o = requireObject(v, "AdwallV2Feature");
  AdwallV2Feature r;
  r.quests = readTextList(o, "quests");
  r.contents = readRecordMap<AdwallV2LocalQuests>(o, "contents");
  return r;
}

boost::json::object AdwallV2Feature::toJson() const {
  boost::json::object out;
  out["quests"] = writeTextList(quests);
  out["contents"] = writeRecordMap(contents);
  return out;
}

}  // namespace zarn
