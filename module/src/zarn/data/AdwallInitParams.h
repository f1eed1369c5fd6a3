#pragma once

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <cstdint>
#include <string>

#include "src/zarn/data/OrderedMap.h"
#include "src/zarn/data/ZarnCallbackInfo.h"

namespace zarn {

// The start-up parameters: the `initAdwall` object of an "initialize" request. The host
// bridge sends only `gameId`, `clientId` and `build`; every other field keeps its default.
struct AdwallInitParams {
  // Id of the running host game.
  std::int64_t gameId = -1;
  std::string gameName;
  // Client id of the host game; only quests for this client are offered.
  std::int64_t clientId = -1;
  OrderedMap<ZarnCallbackInfo> callbacks;
  bool isTablet = false;
  // The player's country, compared in lower case with a quest's countries.
  std::string country;
  bool isPayer = false;
  std::int64_t installTime = 0;
  bool enableAutoTrigger = false;
  bool viewEnabled = true;
  // Build number of the host game.
  std::int64_t build = 0;
  bool relayAdwallStateInfo = false;

  // Reads a record by the rules of JsonFields.h; `callbacks` values through
  // ZarnCallbackInfo::fromJson. Throws JsonFormatError when `v` is not an object or any field,
  // consulted or not, has the wrong kind.
  static AdwallInitParams fromJson(const boost::json::value& v);

  // All twelve fields, keyed and ordered as declared above.
  boost::json::object toJson() const;
};

}  // namespace zarn
