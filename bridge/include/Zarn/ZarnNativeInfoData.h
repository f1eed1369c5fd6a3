#pragma once

#include <boost/json/object.hpp>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Zarn/ZarnNativeGameData.h"
#include "Zarn/ZarnProperty.h"

namespace zarn {

// The Native game map by game key (a game id as decimal text), ordered by key. A host or the
// bridge may keep a record of it beyond the map's life.
using ZarnNativeGameMap = std::map<std::string, std::shared_ptr<ZarnNativeGameData>>;

// The object that carries the Native game map under "nativeInfo".
//
// `nativeInfo` is unset or a map; the getter returns a copy of the map (sharing its records)
// and the setter replaces it whole; both may be called from any thread at any time.
class ZarnNativeInfoData {
 public:
  // A record with `nativeInfo` unset.
  ZarnNativeInfoData() = default;

  // Reads a record from JSON text. Never fails: an absent text, a text that is not a JSON
  // document, or one whose top level is not an object gives a record with `nativeInfo` unset,
  // as does a "nativeInfo" that is missing or not an object. Otherwise every entry whose value
  // is an object becomes a ZarnNativeGameData read from that object; other entries are dropped.
  static std::shared_ptr<ZarnNativeInfoData> initWithJSONString(
      std::optional<std::string_view> text);
  // The same reading, from an already decoded JSON object.
  static std::shared_ptr<ZarnNativeInfoData> initWithJSONObject(const boost::json::object& object);

  // A new object; when `nativeInfo` is set, it holds under "nativeInfo" a new object mapping
  // each key to its record's own convertObjectToDictionary(). Entries holding no record (a null
  // pointer) are left out.
  boost::json::object convertObjectToDictionary() const;

  std::optional<ZarnNativeGameMap> nativeInfo() const { return nativeInfo_.get(); }
  void setNativeInfo(std::optional<ZarnNativeGameMap> value) { nativeInfo_.set(std::move(value)); }

 private:
  ZarnProperty<ZarnNativeGameMap> nativeInfo_;
};

}  // namespace zarn
