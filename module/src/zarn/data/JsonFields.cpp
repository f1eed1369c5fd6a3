#include "src/zarn/data/JsonFields.h"

#include <boost/json/error.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/parse_options.hpp>
#include <boost/json/string.hpp>
#include <system_error>

namespace zarn {
namespace {

std::string_view kindName(const boost::json::value& value) {
  switch (value.kind()) {
    case boost::json::kind::null:
      return "null";
    case boost::json::kind::bool_:
      return "a boolean";
    case boost::json::kind::int64:
    case boost::json::kind::uint64:
    case boost::json::kind::double_:
      return "a number";
    case boost::json::kind::string:
      return "a string";
    case boost::json::kind::array:
      return "an array";
    case boost::json::kind::object:
      return "an object";
  }
  return "an unknown value";
}

std::string quoted(std::string_view text) {
  std::string out = "\"";
  out += text;
  out += '"';
  return out;
}

[[noreturn]] void fail(const std::string& where, std::string_view expected,
                       const boost::json::value& got) {
  std::string message = where;
  message += ": expected ";
  message += expected;
  message += ", got ";
  message += kindName(got);
  throw JsonFormatError(message);
}

std::string keyPlace(std::string_view key) {
  return "key " + quoted(key);
}

// The value under `key` unless it is absent or null.
const boost::json::value* presentField(const boost::json::object& obj, std::string_view key) {
  const boost::json::value* field = obj.if_contains(key);
  return (field == nullptr || field->is_null()) ? nullptr : field;
}

const boost::json::object& objectField(const boost::json::value& field, std::string_view key,
                                       std::string_view expected) {
  if (!field.is_object()) fail(keyPlace(key), expected, field);
  return field.get_object();
}

}  // namespace

boost::json::value parseDocument(std::string_view text) {
  boost::json::parse_options options;
  options.max_depth = kMaxDocumentDepth;
  std::error_code error;
  boost::json::value value = boost::json::parse(text, error, {}, options);
  if (error == boost::json::error::too_deep) {
    throw JsonFormatError("not a JSON document: nested deeper than " +
                          std::to_string(kMaxDocumentDepth) + " levels");
  }
  if (error) throw JsonFormatError("not a JSON document: " + error.message());
  return value;
}

const boost::json::object& requireObject(const boost::json::value& value, std::string_view record) {
  if (!value.is_object()) fail(std::string(record), "an object", value);
  return value.get_object();
}

std::int64_t readInt(const boost::json::object& obj, std::string_view key, std::int64_t fallback) {
  const boost::json::value* field = presentField(obj, key);
  if (field == nullptr) return fallback;
  constexpr std::string_view kExpected = "an integer within the 64-bit signed range";
  switch (field->kind()) {
    case boost::json::kind::int64:
      return field->get_int64();
    case boost::json::kind::uint64:
      if (field->get_uint64() > static_cast<std::uint64_t>(INT64_MAX)) {
        fail(keyPlace(key), kExpected, *field);
      }
      return static_cast<std::int64_t>(field->get_uint64());
    case boost::json::kind::double_: {
      // [-2^63, 2^63) holds exactly the doubles whose truncation fits in int64.
      const double number = field->get_double();
      if (!(number >= -0x1p63 && number < 0x1p63)) fail(keyPlace(key), kExpected, *field);
      return static_cast<std::int64_t>(number);
    }
    default:
      fail(keyPlace(key), "a number", *field);
  }
}

bool readBool(const boost::json::object& obj, std::string_view key, bool fallback) {
  const boost::json::value* field = presentField(obj, key);
  if (field == nullptr) return fallback;
  if (!field->is_bool()) fail(keyPlace(key), "a boolean", *field);
  return field->get_bool();
}

std::string readText(const boost::json::object& obj, std::string_view key,
                     std::string_view fallback) {
  const boost::json::value* field = presentField(obj, key);
  if (field == nullptr) return std::string(fallback);
  if (!field->is_string()) fail(keyPlace(key), "a string", *field);
  return std::string(field->get_string());
}

std::vector<std::string> readTextList(const boost::json::object& obj, std::string_view key) {
  std::vector<std::string> list;
  const boost::json::value* field = presentField(obj, key);
  if (field == nullptr) return list;
  if (!field->is_array()) fail(keyPlace(key), "an array of strings", *field);
  const boost::json::array& elements = field->get_array();
  list.reserve(elements.size());
  for (std::size_t i = 0; i < elements.size(); ++i) {
    if (!elements[i].is_string()) {
      fail(keyPlace(key) + " element " + std::to_string(i), "a string", elements[i]);
    }
    list.emplace_back(elements[i].get_string());
  }
  return list;
}

OrderedMap<std::string> readTextMap(const boost::json::object& obj, std::string_view key) {
  OrderedMap<std::string> map;
  const boost::json::value* field = presentField(obj, key);
  if (field == nullptr) return map;
  for (const auto& entry : objectField(*field, key, "an object of strings")) {
    if (!entry.value().is_string()) {
      fail(keyPlace(key) + " entry " + quoted(entry.key()), "a string", entry.value());
    }
    map.insert_or_assign(std::string(entry.key()), std::string(entry.value().get_string()));
  }
  return map;
}

boost::json::value readAny(const boost::json::object& obj, std::string_view key) {
  const boost::json::value* field = obj.if_contains(key);
  return field == nullptr ? boost::json::value() : *field;
}

const boost::json::object* readRecordEntries(const boost::json::object& obj, std::string_view key) {
  const boost::json::value* field = presentField(obj, key);
  if (field == nullptr) return nullptr;
  const boost::json::object& entries = objectField(*field, key, "an object of objects");
  for (const auto& entry : entries) {
    if (!entry.value().is_object()) {
      fail(keyPlace(key) + " entry " + quoted(entry.key()), "an object", entry.value());
    }
  }
  return &entries;
}

boost::json::array writeTextList(const std::vector<std::string>& list) {
  boost::json::array out;
  out.reserve(list.size());
  for (const std::string& text : list) out.emplace_back(text);
  return out;
}

boost::json::object writeTextMap(const OrderedMap<std::string>& map) {
  boost::json::object out;
  for (const auto& [key, text] : map) out.emplace(key, text);
  return out;
}

}  // namespace zarn
