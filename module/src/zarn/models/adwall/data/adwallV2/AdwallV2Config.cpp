#include "src/zarn/models/adwall/data/adwallV2/AdwallV2Config.h"

#include "src/zarn/data/JsonFields.h"

namespace zarn {

boost::json::object AdwallV2Config::toJson() const {
  boost::json::object out;
  out["qt"] = qt;
  out["id"] = id;
  out["d"] = d;
  out["gh"] = gh;
  out["pa"] = writeTextMap(pa);
  out["col"] = writeTextList(col);
  out["creatives"] = writeTextMap(creatives);
  out["cl"] = cl;
  out["r"] = writeTextList(*r);
  out["p"] = p;
  out["enabled"] = enabled;
  out["min_build"] = min_build;
  out["re"] = re;
  out["custom"] = writeTextMap(custom);
  out["attribution"] = writeTextList(attribution);
  return out;
}

}  // namespace zarn
