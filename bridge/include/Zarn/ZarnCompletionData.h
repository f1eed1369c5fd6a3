#pragma once

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <memory>
#include <optional>
#include <string_view>

#include "Zarn/ZarnProperty.h"

namespace zarn {

// The Completion notice: the game and placement of a quest that can now be claimed.
//
// Both properties are unset or hold the JSON value exactly as it was read, whatever its type
// (null included). Getters return a copy of the whole property and setters replace it whole;
// both may be called from any thread at any time.
class ZarnCompletionData {
 public:
  // A record with every property unset.
  ZarnCompletionData() = default;

  // Reads a record from JSON text. Never fails: an absent text, a text that is not a JSON
  // document, or one whose top level is not an object gives a record with every property
  // unset. A missing key leaves its property unset; a key holding null sets it to null.
  static std::shared_ptr<ZarnCompletionData> initWithJSONString(
      std::optional<std::string_view> text);
  // The same reading, from an already decoded JSON object.
  static std::shared_ptr<ZarnCompletionData> initWithJSONObject(const boost::json::object& object);

  // A new object with one entry per set property ("gameId", "placement"), values unchanged.
  boost::json::object convertObjectToDictionary() const;

  std::optional<boost::json::value> gameId() const { return gameId_.get(); }
  void setGameId(std::optional<boost::json::value> value) { gameId_.set(std::move(value)); }
  std::optional<boost::json::value> placement() const { return placement_.get(); }
  void setPlacement(std::optional<boost::json::value> value) { placement_.set(std::move(value)); }

 private:
  ZarnProperty<boost::json::value> gameId_;
  ZarnProperty<boost::json::value> placement_;
};

}  // namespace zarn
