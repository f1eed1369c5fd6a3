#pragma once

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <cstdint>
#include <string>

#include "src/zarn/data/OrderedMap.h"

namespace zarn {

// A version document ("version.json"), global or local alike.
struct AdwallV2VersionConfig {
  std::string name;
  std::string desc;
  // The `configVersion` of the configuration published beside this document.
  std::int64_t version = -1;
  std::string env;
  OrderedMap<std::string> filter;
  std::string publicationDate;

  // Reads a record by the rules of JsonFields.h. Throws JsonFormatError when `v` is not an
  // object or a field has the wrong kind.
  static AdwallV2VersionConfig fromJson(const boost::json::value& v);

  // All six fields, keyed and ordered as declared above.
  boost::json::object toJson() const;
};

}  // namespace zarn
