#pragma once

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

namespace zarn {

// One entry of the start-up parameters' `callbacks` map. Nothing in the engine consults it;
// it is read so that a value of the wrong kind rejects the start-up parameters.
struct ZarnCallbackInfo {
  bool exit = false;
  // Whatever the document holds under "callback", null included.
  boost::json::value callback;

  // Reads a record by the rules of JsonFields.h. Throws JsonFormatError when `v` is not an
  // object or a field has the wrong kind.
  static ZarnCallbackInfo fromJson(const boost::json::value& v);

  // {"exit", "callback"} in this order.
  boost::json::object toJson() const;
};

}  // namespace zarn
