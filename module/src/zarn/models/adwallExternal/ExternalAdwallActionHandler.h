#pragma once

#include <tovane/Task.h>

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <string>

namespace zarn {

// The engine's ad-wall action handler. For now it holds the two wrappers through which
// every one of its operations calls the bridge.
class ExternalAdwallActionHandler {
 public:
  // Writes `argument` as compact JSON text (keys in the map's order) and calls
  // `makePlatformCallInternal` with it.
  tovane::Task<boost::json::value> makePlatformCall(std::string name, boost::json::object argument);

  // Calls the bridge with the map {"method": name, "args": text}, in this order, and yields
  // its answer, or null when the call failed (the failure line is printed by the
  // method-channel client).
  tovane::Task<boost::json::value> makePlatformCallInternal(std::string name, std::string text);
};

}  // namespace zarn
