/*
 * Maps one game's entry between JSON and a record: d, gh, re and status keep whatever JSON type
 * arrived, while creatives and custom keep only entries whose values are texts.
 */
#include "Zarn/ZarnGameData.h"

#include "src/ZarnRecordFields.h"

namespace zarn {

std::shared_ptr<ZarnGameData> ZarnGameData::initWithJSONString(
    std::optional<std::string_view> text) {
  return records::readRecord<ZarnGameData>(text);
}

std::shared_ptr<ZarnGameData> ZarnGameData::initWithJSONObject(const boost::json::object& object) {
  auto record = std::make_shared<ZarnGameData>();
  records::readInto(record->d_, object, "d");
  records::readInto(record->gh_, object, "gh");
  records::readInto(record->re_, object, "re");
  // An object {"a":"x","b":2} is kept as {"a":"x"}, so b is gone when the record is written back;
  // a value that is not an object reads as none.
  record->creatives_.set(records::readTextMap(object, "creatives"));
  record->custom_.set(records::readTextMap(object, "custom"));
  records::readInto(record->status_, object, "status");
  return record;
}

boost::json::object ZarnGameData::convertObjectToDictionary() const {
  boost::json::object out;
  records::writeAsIs(out, "d", d());
  records::writeAsIs(out, "gh", gh());
  records::writeAsIs(out, "re", re());
  records::writeTextMap(out, "creatives", creatives());
  records::writeTextMap(out, "custom", custom());
  records::writeAsIs(out, "status", status());
  return out;
}

}  // namespace zarn
