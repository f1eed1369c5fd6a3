#include "src/zarn/models/adwall/data/adwallV2/AdwallV2NativeInfo.h"

namespace zarn {

boost::json::object AdwallV2NativeInfo::toJson() const {
  boost::json::object out;
  out["storeIdentifier"] = storeIdentifier;
  out["bundleIdentifier"] = bundleIdentifier;
  out["sharingKey"] = sharingKey;
  return out;
}

}  // namespace zarn
