#include "src/zarn/models/adwall/data/adwallV2/AdwallV2GlobalQuests.h"

#include "src/zarn/data/JsonFields.h"

namespace zarn {

AdwallV2GlobalQuests AdwallV2GlobalQuests::fromJson(const boost::json::value& v) {
  const boost::json::object& o = requireObject(v, "AdwallV2GlobalQuests");
  AdwallV2GlobalQuests r;
  r.questId = readText(o, "questId", r.questId);
  r.d = readText(o, "d", r.d);
  r.cli = readInt(o, "cli", r.cli);
  r.qt = readText(o, "qt", r.qt);
  r.col = readTextList(o, "col");
  r.gh = readInt(o, "gh", r.gh);
  r.pa = readTextMap(o, "pa");
  r.rq = std::make_shared<const std::vector<std::string>>(readTextList(o, "rq"));
  r.cr = readTextMap(o, "cr");
  return r;
}

boost::json::object AdwallV2GlobalQuests::toJson() const {
  boost::json::object out;
  out["questId"] = questId;
  out["d"] = d;
  out["cli"] = cli;
  out["qt"] = qt;
  out["col"] = writeTextList(col);
  out["gh"] = gh;
  out["pa"] = writeTextMap(pa);
  out["rq"] = writeTextList(*rq);
  out["cr"] = writeTextMap(cr);
  return out;
}

}  // namespace zarn
