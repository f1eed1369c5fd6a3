#include "src/zarn/data/AdwallInitParams.h"

#include "src/zarn/data/JsonFields.h"

namespace zarn {

AdwallInitParams AdwallInitParams::fromJson(const boost::json::value& v) {
  const boost::json::object& o = requireObject(v, "AdwallInitParams");
  AdwallInitParams r;
  r.gameId = readInt(o, "gameId", r.gameId);
  r.gameName = readText(o, "gameName", r.gameName);
  r.clientId = readInt(o, "clientId", r.clientId);
  r.callbacks = readRecordMap<ZarnCallbackInfo>(o, "callbacks");
  r.isTablet = readBool(o, "isTablet", r.isTablet);
  r.country = readText(o, "country", r.country);
  r.isPayer = readBool(o, "isPayer", r.isPayer);
  r.installTime = readInt(o, "installTime", r.installTime);
  r.enableAutoTrigger = readBool(o, "enableAutoTrigger", r.enableAutoTrigger);
  r.viewEnabled = readBool(o, "viewEnabled", r.viewEnabled);
  r.build = readInt(o, "build", r.build);
  r.relayAdwallStateInfo = readBool(o, "relayAdwallStateInfo", r.relayAdwallStateInfo);
  return r;
}

boost::json::object AdwallInitParams::toJson() const {
  boost::json::object out;
  out["gameId"] = gameId;
  out["gameName"] = gameName;
  out["clientId"] = clientId;
  out["callbacks"] = writeRecordMap(callbacks);
  out["isTablet"] = isTablet;
  out["country"] = country;
  out["isPayer"] = isPayer;
  out["installTime"] = installTime;
  out["enableAutoTrigger"] = enableAutoTrigger;
  out["viewEnabled"] = viewEnabled;
  out["build"] = build;
  out["relayAdwallStateInfo"] = relayAdwallStateInfo;
  return out;
}

}  // namespace zarn
