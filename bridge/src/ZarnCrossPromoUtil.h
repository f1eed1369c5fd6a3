#pragma once

// Class-level utilities of the bridge: the cross-game shared store in the app-group suite,
// the seconds clock, the JSON writers used for every request, and the check whether another
// game's URL scheme can be opened. Nothing here keeps state. Suite operations run on the
// bridge's store thread (SharedStoreThread) on the platform current at the call: the calls
// here return at once and never wait on a suite.
//
// Values that come from the engine (a suite name, the two shared texts) are taken as the
// JSON values the engine sent: absent, or any JSON type. Only texts are stored or used as a
// suite name; anything else is treated as the failures below describe.

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ZarnPlatform.h"

namespace zarn {

class ZarnCrossPromoUtil {
 public:
  ZarnCrossPromoUtil() = delete;

  // Prefix of a game's entry key in the suite; the game id in decimal follows.
  static constexpr std::string_view kEntryKeyPrefix = "kv_xpromo_shared_";

  // Stores this game's Shared entry under "kv_xpromo_shared_<gameId>" in the suite `groupId`,
  // replacing the previous one: {"allGamesData": allGamesData, "lastUpdate": the current
  // seconds as decimal text, "crossGameProgress": crossGame}. An absent or empty suite name,
  // or an absent shared text, writes nothing; so does a suite name or a shared text that is
  // not a text. Returns at once: the store thread writes the entry, durably, and keeps
  // trying while another process holds the suite's lock (a newer entry of this game replaces
  // one still waiting). A suite that cannot be opened or written is swallowed: nothing more
  // is written and nothing is reported.
  static void shareDataBetweenGames(std::int32_t gameId,
                                    const std::optional<boost::json::value>& groupId,
                                    const std::optional<boost::json::value>& allGamesData,
                                    const std::optional<boost::json::value>& crossGame);

  // Reads the Shared entries of the games in `idList` (ids separated by ",", pieces taken as
  // they stand) from the suite `groupId` in one snapshot, chooses the one with the greatest
  // "lastUpdate" (the earlier listed on a tie; never one of 0 or less) and sends the
  // "processSharedData" request whose "params" is the Shared-data reply as JSON text (see
  // `sharedDataReply`). Returns at once: the store thread reads, and the request is sent
  // from the main queue when it answers, in the order of the calls. An absent or empty
  // suite name, or a suite that cannot be read, sends the reply of no entry. A suite name
  // that is not a text, a stored value that cannot be read, or any failure that
  // `sharedDataReply` throws ends the operation: nothing is sent and nothing is reported.
  static void gettingSharedData(std::optional<std::string_view> idList,
                                const std::optional<boost::json::value>& groupId);

  // The Shared-data reply for the pieces of `idList`, given `values`, the stored value of
  // each piece's entry key in order (none: no entry): "allGamesData" and
  // "crossGameProgress" of the chosen entry (empty texts when none is chosen), "game_id"
  // (the integer reading of the chosen piece; 0) and "last_update" (of its "lastUpdate";
  // 0). A listed game without an entry, or whose entry lacks one of the three keys, is
  // skipped. Throws when an entry is not an object or a "lastUpdate" is neither text nor
  // number.
  static boost::json::object sharedDataReply(std::optional<std::string_view> idList,
                                             const SuiteValues& values);

  // Whole seconds since 1970-01-01 00:00 UTC, 64-bit, so that times after 2038 stay right.
  static std::int64_t getCurrentTimeStampSeconds();

  // Compact UTF-8 JSON of `value`; absent for an absent value. Throws std::invalid_argument
  // when the value is not an object or an array at the top, or holds what JSON cannot write
  // (a number that is infinite or NaN, a text or key that is not UTF-8).
  static std::optional<std::string> JSONToData(const std::optional<boost::json::value>& value);
  // The same, as text: absent for an absent value; throws as `JSONToData` does.
  static std::optional<std::string> JSONToString(const std::optional<boost::json::value>& value);

  // Whether the device can open a URL made of `scheme` and "://". A text that forms no URL
  // gives false without asking the device.
  static bool isAppInstalled(std::string_view scheme);

  // The integer reading of a text: leading white space skipped, an optional sign, then the
  // decimal digits up to the first other character; 0 when no digit follows; held at the
  // 64-bit bounds.
  static std::int64_t integerReading(std::string_view text);
};

}  // namespace zarn
