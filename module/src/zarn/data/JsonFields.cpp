#include "src/zarn/data/JsonFields.h"

#include <algorithm>
#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/error.hpp>
#include <boost/json/parse_options.hpp>
#include <boost/json/string.hpp>
#include <boost/json/value_stack.hpp>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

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

// The value of a JSON number `text` (one with a fraction or an exponent, or an integer
// beyond 64 bits), truncated toward zero from its exact decimal value; nullopt when that lies
// outside the int64 range.
std::optional<std::int64_t> exactTruncation(std::string_view text) {
  std::size_t i = 0;
  const bool negative = text[i] == '-';
  if (negative) ++i;
  std::string digits;  // every digit before the exponent
  const std::size_t integral = text.find_first_not_of("0123456789", i);
  digits.append(text.substr(i, integral - i));
  const std::size_t integralDigits = digits.size();
  i = integral;
  if (i < text.size() && text[i] == '.') {
    const std::size_t end = text.find_first_not_of("0123456789", ++i);
    digits.append(text.substr(i, end - i));
    i = end;
  }
  // Far beyond any exponent that leaves an integral part in range, and far from overflow.
  constexpr long long kExponentBound = 1'000'000'000'000'000;
  long long exponent = 0;
  if (i < text.size()) {  // "e" or "E", then an optional sign and digits
    const bool negativeExponent = text[++i] == '-';
    if (text[i] == '-' || text[i] == '+') ++i;
    for (; i < text.size(); ++i)
      exponent = std::min(exponent * 10 + (text[i] - '0'), kExponentBound);
    if (negativeExponent) exponent = -exponent;
  }
  const std::size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) return 0;
  // The decimal point stands before digits[point].
  const long long point = static_cast<long long>(integralDigits) + exponent;
  const long long wholeDigits = point - static_cast<long long>(first);
  if (wholeDigits <= 0) return 0;
  if (wholeDigits > 19) return std::nullopt;  // at least 10^19, beyond 2^63
  std::uint64_t magnitude = 0;                // below 10^19, so no overflow
  for (long long k = static_cast<long long>(first); k < point; ++k) {
    const auto at = static_cast<std::size_t>(k);
    magnitude = magnitude * 10 + (at < digits.size() ? digits[at] - '0' : 0);
  }
  constexpr auto kMaxMagnitude = static_cast<std::uint64_t>(INT64_MAX);
  if (!negative) {
    if (magnitude > kMaxMagnitude) return std::nullopt;
    return static_cast<std::int64_t>(magnitude);
  }
  if (magnitude > kMaxMagnitude + 1) return std::nullopt;
  return magnitude == kMaxMagnitude + 1 ? INT64_MIN : -static_cast<std::int64_t>(magnitude);
}

// The truncation of `number` when it fits in int64.
std::optional<std::int64_t> truncated(double number) {
  // [-2^63, 2^63) holds exactly the doubles whose truncation fits in int64.
  if (!(number >= -0x1p63 && number < 0x1p63)) return std::nullopt;
  return static_cast<std::int64_t>(number);
}

// Builds the document's value tree. Numbers with a fraction or an exponent are read from
// their text, so that truncating the value held gives the truncation of the exact decimal
// value (see readInt):
//   - the double nearest to the number (correctly rounded; an infinity beyond the double
//     range, a zero below it, never a NaN), when its truncation is the exact one;
//   - else the next double toward zero, when that one's truncation is the exact one (the
//     nearest double had rounded up to the next whole number);
//   - else, from 2^53 on where doubles skip integers, the exact truncation as an int64;
//   - a number whose truncation lies outside int64 is held as a double outside that range.
// Everything else is built as Boost.JSON's own parser builds it.
class DocumentBuilder {
 public:
  static constexpr std::size_t max_object_size = boost::json::object::max_size();
  static constexpr std::size_t max_array_size = boost::json::array::max_size();
  static constexpr std::size_t max_key_size = boost::json::string::max_size();
  static constexpr std::size_t max_string_size = boost::json::string::max_size();

  explicit DocumentBuilder(FractionNumbers numbers) : numbers_(numbers) { stack_.reset(); }

  boost::json::value release() { return stack_.release(); }

  bool on_document_begin(boost::json::error_code&) { return true; }
  bool on_document_end(boost::json::error_code&) { return true; }
  bool on_object_begin(boost::json::error_code&) {
    ++depth_;
    return true;
  }
  bool on_object_end(std::size_t n, boost::json::error_code&) {
    --depth_;
    stack_.push_object(n);
    return true;
  }
  bool on_array_begin(boost::json::error_code&) {
    ++depth_;
    return true;
  }
  bool on_array_end(std::size_t n, boost::json::error_code&) {
    --depth_;
    stack_.push_array(n);
    return true;
  }
  bool on_key_part(boost::json::string_view s, std::size_t, boost::json::error_code&) {
    stack_.push_chars(s);
    return true;
  }
  bool on_key(boost::json::string_view s, std::size_t, boost::json::error_code&) {
    stack_.push_key(s);
    return true;
  }
  bool on_string_part(boost::json::string_view s, std::size_t, boost::json::error_code&) {
    stack_.push_chars(s);
    return true;
  }
  bool on_string(boost::json::string_view s, std::size_t, boost::json::error_code&) {
    stack_.push_string(s);
    return true;
  }
  bool on_number_part(boost::json::string_view s, boost::json::error_code&) {
    number_.append(s.data(), s.size());
    return true;
  }
  bool on_int64(std::int64_t i, boost::json::string_view, boost::json::error_code&) {
    number_.clear();
    stack_.push_int64(i);
    return true;
  }
  bool on_uint64(std::uint64_t u, boost::json::string_view, boost::json::error_code&) {
    number_.clear();
    stack_.push_uint64(u);
    return true;
  }
  bool on_double(double, boost::json::string_view s, boost::json::error_code&) {
    number_.append(s.data(), s.size());
    pushNumber(number_);
    number_.clear();
    return true;
  }
  bool on_bool(bool b, boost::json::error_code&) {
    stack_.push_bool(b);
    return true;
  }
  bool on_null(boost::json::error_code&) {
    stack_.push_null();
    return true;
  }
  bool on_comment_part(boost::json::string_view, boost::json::error_code&) { return true; }
  bool on_comment(boost::json::string_view, boost::json::error_code&) { return true; }

 private:
  void pushNumber(std::string_view text) {
    const std::optional<std::int64_t> exact = exactTruncation(text);
    double nearest = 0;
    const std::from_chars_result parsed =
        std::from_chars(text.data(), text.data() + text.size(), nearest);
    if (parsed.ec == std::errc::result_out_of_range) {
      // Beyond the double range when the integral part is too large for int64 as well,
      // else below it.
      nearest = exact ? 0.0 : std::numeric_limits<double>::infinity();
      if (text.front() == '-') nearest = -nearest;
    }
    if (!exact) {
      // A number just below -2^63 may round to -2^63 itself, which reads as in range.
      if (truncated(nearest))
        nearest = std::nextafter(nearest, -std::numeric_limits<double>::infinity());
      stack_.push_double(nearest);
    } else if (truncated(nearest) == exact) {
      stack_.push_double(nearest);
    } else if (const double lower = std::nextafter(nearest, 0.0); truncated(lower) == exact) {
      stack_.push_double(lower);
    } else if (numbers_ == FractionNumbers::topLevelDoubles && depth_ <= 1) {
      stack_.push_double(nearest);
    } else {
      stack_.push_int64(*exact);
    }
  }

  FractionNumbers numbers_;
  std::size_t depth_ = 0;  // arrays and objects open around the value being read
  boost::json::value_stack stack_;
  std::string number_;  // the text of the number being read
};

}  // namespace

boost::json::value parseDocument(std::string_view text, FractionNumbers numbers) {
  boost::json::parse_options options;
  options.max_depth = kMaxDocumentDepth;
  boost::json::basic_parser<DocumentBuilder> parser(options, numbers);
  boost::json::error_code error;
  const std::size_t used = parser.write_some(false, text.data(), text.size(), error);
  if (!error && used < text.size()) error = boost::json::error::extra_data;
  if (error == boost::json::error::too_deep) {
    throw JsonFormatError("not a JSON document: nested deeper than " +
                          std::to_string(kMaxDocumentDepth) + " levels");
  }
  if (error) throw JsonFormatError("not a JSON document: " + error.message());
  return parser.handler().release();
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
      const std::optional<std::int64_t> number = truncated(field->get_double());
      if (!number) fail(keyPlace(key), kExpected, *field);
      return *number;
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
