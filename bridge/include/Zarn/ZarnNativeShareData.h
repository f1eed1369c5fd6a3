#pragma once

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <memory>
#include <optional>
#include <string_view>

#include "Zarn/ZarnProperty.h"

namespace zarn {

// The Share payload: this game's shareable texts and the app-group suite to store them in.
//
// Every property is unset or holds the JSON value exactly as it was read, whatever its type
// (null included). Getters return a copy of the whole property and setters replace it whole;
// both may be called from any thread at any time.
class ZarnNativeShareData {
 public:
  // A record with every property unset.
  ZarnNativeShareData() = default;

  // Reads a record from JSON text. Never fails: an absent text, a text that is not a JSON
  // document, or one whose top level is not an object gives a record with every property
  // unset. A missing key leaves its property unset; a key holding null sets it to null.
  static std::shared_ptr<ZarnNativeShareData> initWithJSONString(
      std::optional<std::string_view> text);
  // The same reading, from an already decoded JSON object.
  static std::shared_ptr<ZarnNativeShareData> initWithJSONObject(const boost::json::object& object);

  // A new object with one entry per set property ("allGamesData", "crossGameProgress",
  // "sharingKey"), values unchanged.
  boost::json::object convertObjectToDictionary() const;

  std::optional<boost::json::value> allGamesData() const { return allGamesData_.get(); }
  void setAllGamesData(std::optional<boost::json::value> value) {
    allGamesData_.set(std::move(value));
  }
  std::optional<boost::json::value> crossGameProgress() const { return crossGameProgress_.get(); }
  void setCrossGameProgress(std::optional<boost::json::value> value) {
    crossGameProgress_.set(std::move(value));
  }
  std::optional<boost::json::value> sharingKey() const { return sharingKey_.get(); }
  void setSharingKey(std::optional<boost::json::value> value) { sharingKey_.set(std::move(value)); }

 private:
  ZarnProperty<boost::json::value> allGamesData_;
  ZarnProperty<boost::json::value> crossGameProgress_;
  ZarnProperty<boost::json::value> sharingKey_;
};

}  // namespace zarn
