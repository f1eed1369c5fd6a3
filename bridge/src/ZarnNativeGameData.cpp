/*
 * Maps a native game's three values between JSON and a record without checking their types; a
 * missing key stays unset and is left out on writing.
 */
#include "Zarn/ZarnNativeGameData.h"

#include "src/ZarnRecordFields.h"

namespace zarn {

std::shared_ptr<ZarnNativeGameData> ZarnNativeGameData::initWithJSONString(
    std::optional<std::string_view> text) {
  return records::readRecord<ZarnNativeGameData>(text);
}

std::shared_ptr<ZarnNativeGameData> ZarnNativeGameData::initWithJSONObject(
    const boost::json::object& object) {
  auto record = std::make_shared<ZarnNativeGameData>();
  records::readInto(record->storeIdentifier_, object, "storeIdentifier");
  // A number or null is kept too, so a user of the value tests for a text first, as
  // ZarnFeatures::isAppInstalled does.
  records::readInto(record->bundleIdentifier_, object, "bundleIdentifier");
  records::readInto(record->sharingKey_, object, "sharingKey");
  return record;
}

boost::json::object ZarnNativeGameData::convertObjectToDictionary() const {
  boost::json::object out;
  records::writeAsIs(out, "storeIdentifier", storeIdentifier());
  records::writeAsIs(out, "bundleIdentifier", bundleIdentifier());
  records::writeAsIs(out, "sharingKey", sharingKey());
  return out;
}

}  // namespace zarn
