#pragma once

#include <boost/json/object.hpp>
#include <string>

namespace zarn {

// One promoted game's identifiers on the device, as the Native game map holds them. Built
// only by the merge.
struct AdwallV2NativeInfo {
  // The game's store id ("appId" of its quest's parameters).
  std::string storeIdentifier;
  // The game's URL scheme ("appPkg").
  std::string bundleIdentifier;
  // The name of the app-group suite the game shares progress in ("sharingKey").
  std::string sharingKey;

  // {"storeIdentifier", "bundleIdentifier", "sharingKey"} in this order.
  boost::json::object toJson() const;
};

}  // namespace zarn
