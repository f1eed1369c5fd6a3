/*
 * Does the field work behind the record classes: parses text to an object, copies single values or
 * text maps out of it, and writes set ones back. Bad text ends as none, which readRecord turns
 * into a record with nothing set, so its callers get a record even from broken input.
 */
#include "src/ZarnRecordFields.h"

#include <exception>

#include "src/zarn/data/JsonFields.h"

namespace zarn::records {

std::optional<boost::json::object> parseObject(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  try {
    boost::json::value document = parseDocument(*text);
    if (!document.is_object()) return std::nullopt;
    return std::move(document.get_object());
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<boost::json::value> readAsIs(const boost::json::object& object,
                                           std::string_view key) {
  const boost::json::value* found = object.if_contains(key);
  if (found == nullptr) return std::nullopt;
  // A copy, so the result outlives the object it was read from.
  return *found;
}

std::optional<ZarnTextMap> readTextMap(const boost::json::object& object, std::string_view key) {
  const boost::json::value* found = object.if_contains(key);
  if (found == nullptr || !found->is_object()) return std::nullopt;
  ZarnTextMap map;
  for (const auto& entry : found->get_object()) {
    if (entry.value().is_string()) {
      map.insert_or_assign(std::string(entry.key()), std::string(entry.value().get_string()));
    }
  }
  // Empty, not none, when the object holds no texts.
  return map;
}

void writeAsIs(boost::json::object& out, std::string_view key,
               const std::optional<boost::json::value>& value) {
  // An unset value adds no key, but a stored JSON null is written as null.
  if (value) out.insert_or_assign(key, *value);
}

void writeTextMap(boost::json::object& out, std::string_view key,
                  const std::optional<ZarnTextMap>& map) {
  if (!map) return;
  boost::json::object written;
  for (const auto& [name, text] : *map) written.emplace(name, text);
  out.insert_or_assign(key, std::move(written));
}

}  // namespace zarn::records
