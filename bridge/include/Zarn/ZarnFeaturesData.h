#pragma once

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Zarn/ZarnGameData.h"
#include "Zarn/ZarnProperty.h"

namespace zarn {

// Placement name -> the game entries of that placement in document order. The map is ordered
// by placement name. A host may keep a record of it beyond the map's life.
using ZarnFeatureMap = std::map<std::string, std::vector<std::shared_ptr<ZarnGameData>>>;

// The Features payload that the host receives with each configuration update.
//
// `featureMap` is unset or a map; `xpromoId` is unset or the JSON value exactly as it was read
// (whatever its type, null included). Getters return a copy of the whole property (the map's
// copy shares its records) and setters replace it whole; both may be called from any thread at
// any time.
class ZarnFeaturesData {
 public:
  // A record with every property unset.
  ZarnFeaturesData() = default;

  // Reads a record from JSON text. Never fails: an absent text, a text that is not a JSON
  // document, or one whose top level is not an object gives a record with every property
  // unset. "featureMap", when it is an object, keeps each entry whose value is a list, with a
  // ZarnGameData for each element that is an object (other elements dropped, an empty list
  // kept); entries whose value is not a list are dropped; any other "featureMap" leaves the
  // property unset. "xpromoId" is taken as it stands; a missing key leaves it unset.
  static std::shared_ptr<ZarnFeaturesData> initWithJSONString(std::optional<std::string_view> text);
  // The same reading, from an already decoded JSON object.
  static std::shared_ptr<ZarnFeaturesData> initWithJSONObject(const boost::json::object& object);

  // A new object with one entry per set property: under "featureMap" a new object mapping each
  // placement to a new list of its records' convertObjectToDictionary() in list order (null
  // pointers left out); under "xpromoId" the value unchanged.
  boost::json::object convertObjectToDictionary() const;

  std::optional<ZarnFeatureMap> featureMap() const { return featureMap_.get(); }
  void setFeatureMap(std::optional<ZarnFeatureMap> value) { featureMap_.set(std::move(value)); }
  std::optional<boost::json::value> xpromoId() const { return xpromoId_.get(); }
  void setXpromoId(std::optional<boost::json::value> value) { xpromoId_.set(std::move(value)); }

 private:
  ZarnProperty<ZarnFeatureMap> featureMap_;
  ZarnProperty<boost::json::value> xpromoId_;
};

}  // namespace zarn
