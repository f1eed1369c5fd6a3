#pragma once

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "src/zarn/data/OrderedMap.h"

namespace zarn {

// One quest of the global configuration: one promoted game, offered to one client.
struct AdwallV2GlobalQuests {
  // Expected to equal the quest's key in the global `quests` map; nothing checks it.
  std::string questId;
  std::string d;
  // Client id the quest is for.
  std::int64_t cli = -1;
  // Quest type; "installXGame" is the one the engine tells apart.
  std::string qt;
  // Countries in which the quest is offered; empty means everywhere.
  std::vector<std::string> col;
  // Id of the promoted game.
  std::int64_t gh = -1;
  // Parameters of the promoted game (tracking links, store and bundle identifiers, ...).
  OrderedMap<std::string> pa;
  // Never changed after reading, so entries built from this quest share it instead of copying.
  // Never null: an absent list is an empty one of this record's own.
  std::shared_ptr<const std::vector<std::string>> rq =
      std::make_shared<const std::vector<std::string>>();
  // Creatives handed to the host.
  OrderedMap<std::string> cr;

  // Reads a record by the rules of JsonFields.h. Throws JsonFormatError when `v` is not an
  // object or a field has the wrong kind.
  static AdwallV2GlobalQuests fromJson(const boost::json::value& v);

  // All nine fields, keyed and ordered as declared above.
  boost::json::object toJson() const;
};

}  // namespace zarn
