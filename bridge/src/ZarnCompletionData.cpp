#include "Zarn/ZarnCompletionData.h"

#include "src/ZarnRecordFields.h"

namespace zarn {

std::shared_ptr<ZarnCompletionData> ZarnCompletionData::initWithJSONString(
    std::optional<std::string_view> text) {
  return records::readRecord<ZarnCompletionData>(text);
}

std::shared_ptr<ZarnCompletionData> ZarnCompletionData::initWithJSONObject(
    const boost::json::object& object) {
  auto record = std::make_shared<ZarnCompletionData>();
  records::readInto(record->gameId_, object, "gameId");
  records::readInto(record->placement_, object, "placement");
  return record;
}

boost::json::object ZarnCompletionData::convertObjectToDictionary() const {
  boost::json::object out;
  records::writeAsIs(out, "gameId", gameId());
  records::writeAsIs(out, "placement", placement());
  return out;
}

}  // namespace zarn
