/*
 * Converts a callback record from and to JSON: an absent or null "exit" keeps the default false,
 * while "callback" may hold any value and is copied whole.
 */
#include "src/zarn/data/ZarnCallbackInfo.h"

#include "src/zarn/data/JsonFields.h"

namespace zarn {

ZarnCallbackInfo ZarnCallbackInfo::fromJson(const boost::json::value& v) {
  const boost::json::object& o = requireObject(v, "ZarnCallbackInfo");
  ZarnCallbackInfo r;
  r.exit = readBool(o, "exit", r.exit);
  r.callback = readAny(o, "callback");
  return r;
}

boost::json::object ZarnCallbackInfo::toJson() const {
  boost::json::object out;
  out["exit"] = exit;
  out["callback"] = callback;
  return out;
}

}  // namespace zarn
