#include "src/zarn/models/adwall/data/adwallV2/AdwallV2LocalQuests.h"

#include "src/zarn/data/JsonFields.h"

namespace zarn {

AdwallV2LocalQuests AdwallV2LocalQuests::fromJson(const boost::json::value& v) {
  const boost::json::object& o = requireObject(v, "AdwallV2LocalQuests");
  AdwallV2LocalQuests r;
  r.priority = readInt(o, "priority", r.priority);
  r.enabled = readInt(o, "enabled", r.enabled);
  r.minBuild = readInt(o, "minBuild", r.minBuild);
  r.re = readText(o, "re", r.re);
  r.custom = readTextMap(o, "custom");
  r.attribution = readTextList(o, "attribution");
  return r;
}

boost::json::object AdwallV2LocalQuests::toJson() const {
  boost::json::object out;
  out["priority"] = priority;
  out["enabled"] = enabled;
  out["minBuild"] = minBuild;
  out["re"] = re;
  out["custom"] = writeTextMap(custom);
  out["attribution"] = writeTextList(attribution);
  return out;
}

}  // namespace zarn
