#pragma once

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <memory>
#include <optional>
#include <string_view>

#include "Zarn/ZarnProperty.h"

namespace zarn {

// One value of the Native game map: how to find a promoted game on the device.
// `bundleIdentifier` is the game's URL scheme and `sharingKey` the name of its app-group suite.
//
// Every property is unset or holds the JSON value exactly as it was read, whatever its type
// (null included). Getters return a copy of the whole property and setters replace it whole;
// both may be called from any thread at any time.
class ZarnNativeGameData {
 public:
  // A record with every property unset.
  ZarnNativeGameData() = default;

  // Reads a record from JSON text. Never fails: an absent text, a text that is not a JSON
  // document, or one whose top level is not an object gives a record with every property
  // unset. A missing key leaves its property unset; a key holding null sets it to null.
  static std::shared_ptr<ZarnNativeGameData> initWithJSONString(
      std::optional<std::string_view> text);
  // The same reading, from an already decoded JSON object.
  static std::shared_ptr<ZarnNativeGameData> initWithJSONObject(const boost::json::object& object);

  // A new object with one entry per set property ("storeIdentifier", "bundleIdentifier",
  // "sharingKey"), values unchanged.
  boost::json::object convertObjectToDictionary() const;

  std::optional<boost::json::value> storeIdentifier() const { return storeIdentifier_.get(); }
  void setStoreIdentifier(std::optional<boost::json::value> value) {
    storeIdentifier_.set(std::move(value));
  }
  std::optional<boost::json::value> bundleIdentifier() const { return bundleIdentifier_.get(); }
  void setBundleIdentifier(std::optional<boost::json::value> value) {
    bundleIdentifier_.set(std::move(value));
  }
  std::optional<boost::json::value> sharingKey() const { return sharingKey_.get(); }
  void setSharingKey(std::optional<boost::json::value> value) { sharingKey_.set(std::move(value)); }

 private:
  ZarnProperty<boost::json::value> storeIdentifier_;
  ZarnProperty<boost::json::value> bundleIdentifier_;
  ZarnProperty<boost::json::value> sharingKey_;
};

}  // namespace zarn
