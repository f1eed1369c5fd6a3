/*
 * Maps the share request between JSON and a record; ZarnFeatures::shareDataBetweenGames passes its
 * three values on to ZarnCrossPromoUtil as they were read.
 */
#include "Zarn/ZarnNativeShareData.h"

#include "src/ZarnRecordFields.h"

namespace zarn {

std::shared_ptr<ZarnNativeShareData> ZarnNativeShareData::initWithJSONString(
    std::optional<std::string_view> text) {
  return records::readRecord<ZarnNativeShareData>(text);
}

std::shared_ptr<ZarnNativeShareData> ZarnNativeShareData::initWithJSONObject(
    const boost::json::object& object) {
  auto record = std::make_shared<ZarnNativeShareData>();
  // No type is checked here: a null stays a set value, distinct from a missing key, and goes on to
  // the store call as such.
  records::readInto(record->allGamesData_, object, "allGamesData");
  records::readInto(record->crossGameProgress_, object, "crossGameProgress");
  records::readInto(record->sharingKey_, object, "sharingKey");
  return record;
}

boost::json::object ZarnNativeShareData::convertObjectToDictionary() const {
  boost::json::object out;
  records::writeAsIs(out, "allGamesData", allGamesData());
  records::writeAsIs(out, "crossGameProgress", crossGameProgress());
  records::writeAsIs(out, "sharingKey", sharingKey());
  return out;
}

}  // namespace zarn
