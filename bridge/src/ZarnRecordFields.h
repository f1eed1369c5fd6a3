#pragma once

// The reading and writing steps that every bridge record shares.

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <memory>
#include <optional>
#include <string_view>

#include "Zarn/ZarnGameData.h"
#include "Zarn/ZarnProperty.h"

namespace zarn::records {

// The top-level object of `text`; none when the text is absent, is not one JSON document, or
// its top level is not an object. Never throws for a bad text.
std::optional<boost::json::object> parseObject(std::optional<std::string_view> text);

// The record of class R read from `text`: R::initWithJSONObject of its top-level object, or a
// record with every property unset when parseObject gives none.
template <class R>
std::shared_ptr<R> readRecord(std::optional<std::string_view> text) {
  auto object = parseObject(text);
  return object ? R::initWithJSONObject(*object) : std::make_shared<R>();
}

// The value under `key` as it stands (null included); none when the key is missing.
std::optional<boost::json::value> readAsIs(const boost::json::object& object, std::string_view key);

// The entries of the object under `key` whose value is a text; none when the key is missing
// or its value is not an object.
std::optional<ZarnTextMap> readTextMap(const boost::json::object& object, std::string_view key);

// Writes `value` under `key` when it is set.
void writeAsIs(boost::json::object& out, std::string_view key,
               const std::optional<boost::json::value>& value);
// Writes `map` as an object of texts under `key` when it is set.
void writeTextMap(boost::json::object& out, std::string_view key,
                  const std::optional<ZarnTextMap>& map);

// Reads the as-read property `key` of `object` into `property`.
inline void readInto(ZarnProperty<boost::json::value>& property, const boost::json::object& object,
                     std::string_view key) {
  if (auto value = readAsIs(object, key)) property.set(std::move(value));
}

}  // namespace zarn::records
