#pragma once

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Zarn/ZarnProperty.h"

namespace zarn {

// A map from text to text, as `creatives` and `custom` hold it (ordered by key).
using ZarnTextMap = std::map<std::string, std::string>;

// One game entry of a placement in the Features payload.
//
// Every property is unset or a value. `d`, `gh`, `re` and `status` hold the JSON value exactly
// as it was read, whatever its type (null included); `creatives` and `custom` hold the text
// entries of the JSON object under their key. Each getter returns a copy of the whole property
// and each setter replaces it whole; both may be called from any thread at any time.
class ZarnGameData {
 public:
  // A record with every property unset.
  ZarnGameData() = default;

  // Reads a record from JSON text. Never fails: an absent text, a text that is not a JSON
  // document, or one whose top level is not an object gives a record with every property
  // unset. Keys that are missing leave their property unset; a key holding null sets the
  // property to null (as-read properties). `creatives` and `custom` keep only the entries of
  // their object whose value is a text, and stay unset when their value is not an object.
  static std::shared_ptr<ZarnGameData> initWithJSONString(std::optional<std::string_view> text);
  // The same reading, from an already decoded JSON object.
  static std::shared_ptr<ZarnGameData> initWithJSONObject(const boost::json::object& object);

  // A new object with one entry per set property under its JSON key: the as-read values
  // unchanged, and `creatives` and `custom` as objects of texts. Unset properties write no
  // entry. Reading a text and writing it back gives the keys and values the reading kept.
  boost::json::object convertObjectToDictionary() const;

  std::optional<boost::json::value> d() const { return d_.get(); }
  void setD(std::optional<boost::json::value> value) { d_.set(std::move(value)); }
  std::optional<boost::json::value> gh() const { return gh_.get(); }
  void setGh(std::optional<boost::json::value> value) { gh_.set(std::move(value)); }
  std::optional<boost::json::value> re() const { return re_.get(); }
  void setRe(std::optional<boost::json::value> value) { re_.set(std::move(value)); }
  std::optional<ZarnTextMap> creatives() const { return creatives_.get(); }
  void setCreatives(std::optional<ZarnTextMap> value) { creatives_.set(std::move(value)); }
  std::optional<ZarnTextMap> custom() const { return custom_.get(); }
  void setCustom(std::optional<ZarnTextMap> value) { custom_.set(std::move(value)); }
  std::optional<boost::json::value> status() const { return status_.get(); }
  void setStatus(std::optional<boost::json::value> value) { status_.set(std::move(value)); }

 private:
  ZarnProperty<boost::json::value> d_;
  ZarnProperty<boost::json::value> gh_;
  ZarnProperty<boost::json::value> re_;
  ZarnProperty<ZarnTextMap> creatives_;
  ZarnProperty<ZarnTextMap> custom_;
  ZarnProperty<boost::json::value> status_;
};

}  // namespace zarn
