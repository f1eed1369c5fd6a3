/*
 * Converts the player's record between state-file text, a JSON tree and the struct. Reading goes
 * from fromText to fromJson, which starts from a default record and leaves the two maps to
 * readProgress and readAllGames; writing goes from toText to toJson. A failure leaves as an
 * exception while the record is still a local, so the caller never sees a half-filled one.
 */
#include "src/zarn/models/adwallExternal/data/AdwallExternalPlayerData.h"

#include <boost/json/array.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include "src/zarn/data/JsonFields.h"

namespace zarn {
namespace {

// Names both the outer key and the member at fault, as in: key "prg" entry "q1": expected an
// object or null. Being [[noreturn]], it lets callers carry on without an else or a return.
[[noreturn]] void failEntry(std::string_view key, std::string_view entry,
                            std::string_view expected) {
  std::string message = "key \"";
  message += key;
  message += "\" entry \"";
  message += entry;
  message += "\": expected ";
  message += expected;
  throw JsonFormatError(message);
}

// The member under `key` as an object; nullptr when absent or null.
const boost::json::object* objectMember(const boost::json::object& object, std::string_view key) {
  // The result points into `object`, so it is valid only while that object lives unchanged.
  const boost::json::value* field = object.if_contains(key);
  if (field == nullptr || field->is_null()) return nullptr;
  if (!field->is_object()) {
    throw JsonFormatError("key \"" + std::string(key) + "\": expected an object");
  }
  return &field->get_object();
}

AdwallExternalPlayerData::ProgressMap readProgress(const boost::json::object& object) {
  AdwallExternalPlayerData::ProgressMap progress;
  const boost::json::object* members = objectMember(object, "prg");
  if (members == nullptr) return progress;
  for (const auto& member : *members) {
    // Starts empty, so a null member passes both branches and is still stored under its key:
    // {"q1": null} gives q1 with an empty optional, which toJson writes back as null.
    std::optional<AdwallExternalProgressData> entry;
    if (member.value().is_object()) {
      entry = AdwallExternalProgressData::fromJson(member.value().get_object());
    } else if (!member.value().is_null()) {
      failEntry("prg", member.key(), "an object or null");
    }
    progress.insert_or_assign(std::string(member.key()), std::move(entry));
  }
  return progress;
}

AdwallExternalPlayerData::AllGamesMap readAllGames(const boost::json::object& object) {
  AdwallExternalPlayerData::AllGamesMap games;
  const boost::json::object* members = objectMember(object, "agd");
  if (members == nullptr) return games;
  for (const auto& member : *members) {
    // A null member is refused here, unlike in readProgress; only a null or absent "agd" as a
    // whole gives an empty map.
    if (!member.value().is_array()) failEntry("agd", member.key(), "an array");
    const boost::json::array& elements = member.value().get_array();
    std::vector<std::optional<std::string>> record;
    record.reserve(elements.size());
    for (const boost::json::value& element : elements) {
      if (element.is_string()) {
        record.emplace_back(std::string(element.get_string()));
      } else if (element.is_null()) {
        // The null keeps its slot because fields are told apart by position: in ["a", null, "b"],
        // "b" must stay at index 2.
        record.emplace_back(std::nullopt);
      } else {
        failEntry("agd", member.key(), "an array of strings or nulls");
      }
    }
    games.insert_or_assign(std::string(member.key()), std::move(record));
  }
  return games;
}

}  // namespace

AdwallExternalPlayerData AdwallExternalPlayerData::fromJson(const boost::json::object& object) {
  AdwallExternalPlayerData r;
  r.id = readText(object, "id", r.id);
  r.ct = readInt(object, "ct", r.ct);
  r.lu = readInt(object, "lu", r.lu);
  r.lp = readText(object, "lp", r.lp);
  r.prg = readProgress(object);
  r.agd = readAllGames(object);
  return r;
}

AdwallExternalPlayerData AdwallExternalPlayerData::fromText(std::string_view text) {
  // The local keeps the parsed tree alive while fromJson reads from it; the returned record holds
  // its own strings.
  const boost::json::value document = parseDocument(text);
  return fromJson(requireObject(document, "AdwallExternalPlayerData"));
}

boost::json::object AdwallExternalPlayerData::toJson() const {
  boost::json::object out;
  // boost::json::object keeps insertion order, so the order of these assignments is the key order
  // in the state file.
  out["id"] = id;
  out["ct"] = ct;
  out["lu"] = lu;
  out["lp"] = lp;
  boost::json::object progress;
  for (const auto& [key, entry] : prg) {
    if (entry) {
      progress.emplace(key, entry->toJson());
    } else {
      progress.emplace(key, nullptr);
    }
  }
  out["prg"] = std::move(progress);
  boost::json::object games;
  for (const auto& [key, record] : agd) {
    boost::json::array fields;
    fields.reserve(record.size());
    for (const auto& field : record) {
      if (field) {
        fields.emplace_back(*field);
      } else {
        fields.emplace_back(nullptr);
      }
    }
    games.emplace(key, std::move(fields));
  }
  out["agd"] = std::move(games);
  return out;
}

std::string AdwallExternalPlayerData::toText() const {
  return boost::json::serialize(toJson());
}

}  // namespace zarn
