#pragma once

// Reading and writing the fields of the engine's JSON records.
//
// Every record is read under the same rules:
//   - keys match exactly, case included; keys a record does not list are ignored;
//   - a key that is absent, or whose value is JSON null, gives the caller's default;
//   - a value of any other kind than the field's throws JsonFormatError, so one bad field
//     rejects the whole document (readers build no partial record).
//
// Kinds:
//   integer      any JSON number, held as int64. Integers are taken as they are; a number
//                with a fraction or an exponent is truncated toward zero from its exact
//                decimal value (2.9 -> 2, -2.9 -> -2, 1e3 -> 1000, 3.9999999999999999 -> 3,
//                9.223372036854775e18 -> 9223372036854775000), so a number reads the same in
//                every spelling. A number outside the int64 range (an unsigned value above
//                INT64_MAX, an integer below INT64_MIN, 1e300) is REJECTED, not clamped.
//   boolean      true or false only.
//   text         a JSON string.
//   list of text an array whose every element is a string (a null element rejects).
//   map of text  an object whose every value is a string (a null value rejects).
//   map of R     an object whose every value is an object read by R::fromJson (null rejects).
//   any value    whatever the document holds, null included.

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "src/zarn/data/OrderedMap.h"

namespace zarn {

// Thrown when a document does not follow the reading rules. what() names the key (or the
// record, for a top level that is not an object) and the kind that was expected.
class JsonFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The deepest nesting of arrays and objects that a document may have.
inline constexpr std::size_t kMaxDocumentDepth = 1000;

// Decodes a whole JSON document (strict: no comments, no trailing commas, UTF-8; objects in
// document order). Nesting up to kMaxDocumentDepth levels is read; deeper documents are
// rejected without growing the stack. Throws JsonFormatError on malformed text, trailing
// garbage or too deep nesting.
//
// Integers within 64 bits are held as int64 or uint64. Any other number (with a fraction or
// an exponent, or an integer beyond 64 bits) is held as a double whose truncation toward zero
// is that of the number's exact decimal value: the nearest double (an infinity beyond the
// double range, a zero below it, never a NaN), or the next one toward zero where the nearest
// is the whole number just above. Only where no double truncates as the number does (from
// 2^53 on, within the int64 range) is it held as its truncation, an int64, unless `numbers`
// asks for doubles throughout.
enum class FractionNumbers {
  truncatable,  // as above: truncating the value held gives the exact truncation
  // as above, except that a member of the top-level object (or the top level itself) is
  // always a double (the nearest from 2^53 on): it keeps the kind it was written in, so a
  // request's "number without fraction or exponent" can be told from the tree, while nested
  // records still read exactly
  topLevelDoubles,
};
boost::json::value parseDocument(std::string_view text,
                                 FractionNumbers numbers = FractionNumbers::truncatable);

// `value` as an object. Throws JsonFormatError naming `record` when it is anything else.
const boost::json::object& requireObject(const boost::json::value& value, std::string_view record);

// Field readers: the value under `key` by the rules above, `fallback` when absent or null.
std::int64_t readInt(const boost::json::object& obj, std::string_view key, std::int64_t fallback);
bool readBool(const boost::json::object& obj, std::string_view key, bool fallback);
std::string readText(const boost::json::object& obj, std::string_view key,
                     std::string_view fallback);

// Collection readers: empty when the key is absent or null.
std::vector<std::string> readTextList(const boost::json::object& obj, std::string_view key);
OrderedMap<std::string> readTextMap(const boost::json::object& obj, std::string_view key);

// The value under `key`, null when absent.
boost::json::value readAny(const boost::json::object& obj, std::string_view key);

// The object under `key`, after checking that every value in it is an object; nullptr when the
// key is absent or null. Throws JsonFormatError naming the key (and the entry) otherwise.
const boost::json::object* readRecordEntries(const boost::json::object& obj, std::string_view key);

// A map of records in document order, each value read by R::fromJson (whose failures pass
// through unchanged); empty when the key is absent or null.
template <class R>
OrderedMap<R> readRecordMap(const boost::json::object& obj, std::string_view key) {
  OrderedMap<R> records;
  const boost::json::object* entries = readRecordEntries(obj, key);
  if (entries == nullptr) return records;
  for (const auto& entry : *entries) {
    records.insert_or_assign(std::string(entry.key()), R::fromJson(entry.value()));
  }
  return records;
}

// Writers for the conversion back to JSON; order is kept.
boost::json::array writeTextList(const std::vector<std::string>& list);
boost::json::object writeTextMap(const OrderedMap<std::string>& map);

template <class R>
boost::json::object writeRecordMap(const OrderedMap<R>& map) {
  boost::json::object out;
  for (const auto& [key, record] : map) out.emplace(key, record.toJson());
  return out;
}

}  // namespace zarn
