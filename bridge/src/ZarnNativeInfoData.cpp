/*
 * Reads the nativeInfo object into a map from game key to ZarnNativeGameData and writes it back;
 * ZarnFeatures walks that map to collect game keys for the shared read and to test which apps are
 * installed.
 */
#include "Zarn/ZarnNativeInfoData.h"

#include "src/ZarnRecordFields.h"

namespace zarn {

std::shared_ptr<ZarnNativeInfoData> ZarnNativeInfoData::initWithJSONString(
    std::optional<std::string_view> text) {
  return records::readRecord<ZarnNativeInfoData>(text);
}

std::shared_ptr<ZarnNativeInfoData> ZarnNativeInfoData::initWithJSONObject(
    const boost::json::object& object) {
  auto record = std::make_shared<ZarnNativeInfoData>();
  const boost::json::value* games = object.if_contains("nativeInfo");
  // Returning here leaves nativeInfo unset, so no key is written back, whereas an empty object
  // gives an empty map and is written as {}.
  if (games == nullptr || !games->is_object()) return record;
  ZarnNativeGameMap map;
  for (const auto& entry : games->get_object()) {
    // {"7":{},"8":null} keeps only key 7, with its properties unset.
    if (entry.value().is_object()) {
      map.insert_or_assign(std::string(entry.key()),
                           ZarnNativeGameData::initWithJSONObject(entry.value().get_object()));
    }
  }
  record->nativeInfo_.set(std::move(map));
  return record;
}

boost::json::object ZarnNativeInfoData::convertObjectToDictionary() const {
  boost::json::object out;
  auto games = nativeInfo();
  if (!games) return out;
  boost::json::object written;
  for (const auto& [key, game] : *games) {
    if (game) written.insert_or_assign(key, game->convertObjectToDictionary());
  }
  out.emplace("nativeInfo", std::move(written));
  return out;
}

}  // namespace zarn
