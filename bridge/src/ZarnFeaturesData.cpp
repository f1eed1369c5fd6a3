/*
 * Turns a Features payload into a record of placements, each with its list of games, and writes
 * such a record back as JSON. Text goes through readRecord to initWithJSONObject, which hands each
 * game to ZarnGameData; writing takes the same steps in reverse. Parts of featureMap that have the
 * wrong type are dropped rather than failing the read.
 */
#include "Zarn/ZarnFeaturesData.h"

#include "src/ZarnRecordFields.h"

namespace zarn {

std::shared_ptr<ZarnFeaturesData> ZarnFeaturesData::initWithJSONString(
    std::optional<std::string_view> text) {
  return records::readRecord<ZarnFeaturesData>(text);
}

std::shared_ptr<ZarnFeaturesData> ZarnFeaturesData::initWithJSONObject(
    const boost::json::object& object) {
  auto record = std::make_shared<ZarnFeaturesData>();
  const boost::json::value* placements = object.if_contains("featureMap");
  // With featureMap missing or not an object the property stays unset, which
  // convertObjectToDictionary keeps apart from an empty map: unset writes no key, empty writes {}.
  if (placements != nullptr && placements->is_object()) {
    ZarnFeatureMap map;
    for (const auto& entry : placements->get_object()) {
      // {"a":[],"b":5} gives placement a with an empty list and no placement b.
      if (!entry.value().is_array()) continue;
      std::vector<std::shared_ptr<ZarnGameData>> games;
      for (const auto& element : entry.value().get_array()) {
        if (element.is_object())
          games.push_back(ZarnGameData::initWithJSONObject(element.get_object()));
      }
      map.insert_or_assign(std::string(entry.key()), std::move(games));
    }
    record->featureMap_.set(std::move(map));
  }
  records::readInto(record->xpromoId_, object, "xpromoId");
  return record;
}

boost::json::object ZarnFeaturesData::convertObjectToDictionary() const {
  boost::json::object out;
  if (auto placements = featureMap()) {
    boost::json::object written;
    for (const auto& [placement, games] : *placements) {
      boost::json::array list;
      for (const auto& game : games) {
        if (game) list.emplace_back(game->convertObjectToDictionary());
      }
      written.insert_or_assign(placement, std::move(list));
    }
    out.emplace("featureMap", std::move(written));
  }
  records::writeAsIs(out, "xpromoId", xpromoId());
  return out;
}

}  // namespace zarn
