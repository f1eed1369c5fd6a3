#pragma once

#include <boost/json/object.hpp>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "src/zarn/data/OrderedMap.h"

namespace zarn {

// One ad-wall entry: a global quest as one placement of this game shows it. Built only by
// the merge of the global and the local configuration.
struct AdwallV2Config {
  // Quest type.
  std::string qt;
  // The global quest's `questId`.
  std::string id;
  std::string d;
  // Id of the promoted game.
  std::int64_t gh = -1;
  // The promoted game's parameters (tracking links, store and bundle identifiers, ...).
  OrderedMap<std::string> pa;
  // Country codes, lower case.
  std::vector<std::string> col;
  OrderedMap<std::string> creatives;
  // Client id the quest is for.
  std::int64_t cl = -1;
  // The global quest's `rq`, shared with the global document. Never null.
  std::shared_ptr<const std::vector<std::string>> r =
      std::make_shared<const std::vector<std::string>>();
  // Priority within the placement; lists are sorted by it, smallest first.
  std::int64_t p = 10000;
  std::int64_t enabled = 0;
  std::int64_t min_build = 0;
  std::string re;
  OrderedMap<std::string> custom;
  // Values for the tracking links' placeholders, the first for position 1.
  std::vector<std::string> attribution;

  // All fifteen fields, keyed and ordered as declared above.
  boost::json::object toJson() const;
};

}  // namespace zarn
