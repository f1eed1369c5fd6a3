#include "src/zarn/models/adwall/data/adwallV2/AdwallV2VersionConfig.h"

#include "src/zarn/data/JsonFields.h"

namespace zarn {

AdwallV2VersionConfig AdwallV2VersionConfig::fromJson(const boost::json::value& v) {
  const boost::json::object& o = requireObject(v, "AdwallV2VersionConfig");
  AdwallV2VersionConfig r;
  r.name = readText(o, "name", r.name);
  r.desc = readText(o, "desc", r.desc);
  r.version = readInt(o, "version", r.version);
  r.env = readText(o, "env", r.env);
  r.filter = readTextMap(o, "filter");
  r.publicationDate = readText(o, "publicationDate", r.publicationDate);
  return r;
}

boost::json::object AdwallV2VersionConfig::toJson() const {
  boost::json::object out;
  out["name"] = name;
  out["desc"] = desc;
  out["version"] = version;
  out["env"] = env;
  out["filter"] = writeTextMap(filter);
  out["publicationDate"] = publicationDate;
  return out;
}

}  // namespace zarn
