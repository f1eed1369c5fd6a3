#pragma once

#include <tovane/Task.h>

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/zarn/data/AdwallInitParams.h"
#include "src/zarn/models/adwall/AdwallActionHandler.h"
#include "src/zarn/models/adwall/data/adwallV2/AdwallV2Config.h"
#include "src/zarn/models/adwallExternal/data/AdwallExternalPlayerData.h"

namespace zarn {

// The engine's ad-wall action handler: the player's cross-promotion state, quest progress,
// views and clicks, the host's data and the progress shared with the maker's other games.
//
// Start-up moves three flags from false to true, never back: `configLoaded` (the merged
// configuration stands), `sharedDataFetched` (the bridge's shared data has been processed)
// and `clientInitialized` (an update of the host's data has begun, so the next one is sent
// as "onDataUpdate"). Without a player record (none loaded yet, or the state file could not
// be read) nothing is written, requested or sent.
//
// An empty progress entry (read as null from a state file this system did not write) counts
// as a missing quest everywhere; no operation fails on it.
//
// Everything runs on the engine's loop. Create it with std::make_shared: operations started
// without waiting keep the handler alive until they end.
class ExternalAdwallActionHandler
    : public AdwallActionHandler,
      public std::enable_shared_from_this<ExternalAdwallActionHandler> {
 public:
  using ProgressMap = AdwallExternalPlayerData::ProgressMap;

  // Prints its debug line; nothing else.
  tovane::Task<> initialize() override;

  // Reads the start-up parameters (`initAdwall`) and the state file (the newest save, when
  // one is being written). A missing or empty file gives a fresh record created now. A file
  // that cannot be read or decoded (not a regular file, a link, larger than the file size
  // limit, not UTF-8, broken or too deeply nested JSON, not an object, a value of the wrong
  // kind) is moved aside as "adwallV2_external_state.json.unreadable-<seconds>" (the newest
  // three such files are kept), one debug line says so, and a fresh record created now takes
  // its place; when it cannot be moved, the fresh record serves but is never saved over it.
  // When the documents directory cannot be looked up the handler has no player record for
  // this run and the file is left as it is. Never fails.
  tovane::Task<> load(const boost::json::object& request) override;

  // Marks the configuration as loaded and asks the bridge for the shared data.
  tovane::Task<> onConfigLoaded() override;
  // Prints its debug line; nothing else.
  tovane::Task<> showAdwall() override;
  // Asks the bridge for the shared data again.
  tovane::Task<> onAppResume() override;
  // Shares this game's progress (once the shared data has been processed) and saves.
  tovane::Task<> onAppPause() override;

  // Applies the bridge's Shared-data reply (`allGamesData`, then `crossGameProgress`) once
  // the configuration is loaded; a reply that is not a JSON object, a member of the wrong
  // kind or a malformed Progress string skips the rest of it silently. Then, in every case
  // past the configuration check: marks the shared data as fetched, updates this game's own
  // quests and sends the host its data.
  tovane::Task<> processSharedData(std::optional<std::string> params) override;

  // Sends "fetchDeviceData" with the Native game map, when the configuration is loaded, a
  // player record exists and the map is not empty; otherwise does nothing.
  tovane::Task<> getSharedDataFromNative();

  // Saves the player record, then sends the host the Features payload ("onInitialized" for
  // the first update begun, "onDataUpdate" after). Fails, sending nothing, when the
  // installed-app query fails or there is no player record.
  tovane::Task<> updateClientData();

  // The `featureMap` of the Features payload: for every placement of the feature-quest map,
  // in order, its entries {d, gh, re, creatives, custom, status} with the status the host
  // must show. Queries the installed apps first (and fails when that fails). An empty map
  // without a player record.
  tovane::Task<boost::json::object> createDataMapForClient();

  // Replaces the installed-app list by the bridge's "isAppInstalled" answer (each element's
  // text form). Fails, keeping the previous list, when the answer is not a list.
  tovane::Task<> updateInstalledAppList();

  // Starts writing the player record to the state file (without waiting); nothing without a
  // player record. Writes never overlap and the newest record always reaches the file. A
  // save that fails leaves the record marked unsaved (the first failure of a run of them is
  // named in a debug line) and is tried again at the next save point and every
  // kSaveRetrySeconds until one lands.
  void savePlayerData();
  static constexpr int kSaveRetrySeconds = 5;

  // The one state machine of quest statuses: applies the requested `status` to the quest's
  // progress entry by the transition rules (creating the entry when missing), and for
  // another game's quest records a start's game and placement, or on a completion of a
  // quest started here sends the host its data and then the Completion notice
  // {"gameId","placement"}. Finishes before returning except on that completion road.
  // Nothing without a player record. Never saves by itself.
  tovane::Task<> updateQuestStatus(std::string questId, std::int64_t status,
                                   std::string placement = "default");

  // Once the shared data has been processed: for each "installXGame" quest that promotes
  // this game for this client, requests 4 when nobody started it and 2 when it is started.
  void updateSelfQuests();

  // The host's claim of the reward for `gameId` at `placement`: every completed quest of
  // that game started here becomes claimed; then the host's data is sent.
  tovane::Task<> acknowledgeClaim(std::string placement, std::int64_t gameId) override;

  // A view of `gameId` at `placement`: hits the view-tracking link of every matching entry
  // and sends the host its data. Throws when a stored link cannot be decoded.
  void onGameViewed(const std::string& placement, std::int64_t gameId) override;

  // A click on `gameId` at `placement`: for the first matching entry either launches the
  // game when it is installed, or starts the quest and opens the click-tracking link, in
  // that order; then sends the host its data. An installed-app list that no update has set
  // yet counts as empty, so the quest starts. Throws (after the quest start) when the stored
  // link cannot be decoded.
  void onGameClicked(const std::string& placement, std::int64_t gameId) override;

  // The entry's link `linkName` of its `pa`, percent-decoded as a URI component, with each
  // "attrparam<N>" placeholder replaced in turn (N from 1) by the N-th attribution value
  // (TrackingLink). "" when `pa` has no such link. Throws std::invalid_argument when the
  // stored link holds a non-ASCII character, a "%" without two hexadecimal digits, or escapes
  // that are not UTF-8; throws std::length_error, after a debug line, when the link is or
  // would grow longer than TrackingLink::kMaxBytes. Either failure ends the view or click.
  static std::string _getEnrichedMMPLink(const AdwallV2Config& entry, std::string_view linkName);

  // The Progress string of `progress`.
  std::string getEncodedProgress(const ProgressMap& progress) const;
  // A new progress map from a Progress string; throws ProgressDecodeError when malformed.
  ProgressMap decodeGameProgress(std::optional<std::string_view> text) const;
  // Refreshes this game's own All-games record (share time now) and gives the All-games
  // string. Requires a player record.
  std::string getAllGamesDataForSharing();
  // Stores the records of an All-games string and settles the cross-promotion id: a held
  // id is kept; otherwise the id of the oldest qualifying record, else getXpromoId().
  // Fails before changing anything without a player record.
  tovane::Task<> setAllGamesData(std::optional<std::string> text);
  // The bridge's "getAdvertiserId" answer when the check accepts it for this client, else a
  // fresh version 4 UUID.
  tovane::Task<std::string> getXpromoId();

  // Folds another game's Progress string into the player's progress by the merge rules,
  // requesting status changes through updateQuestStatus. Throws ProgressDecodeError, having
  // changed nothing, when the text is malformed.
  void mergeCrossGameProgress(std::optional<std::string> text);
  // Sends the Share payload {"crossGameProgress","allGamesData","sharingKey"} once the
  // shared data has been processed and the Native game map holds this game.
  void shareDataBetweenGames();

  // Writes `argument` as compact JSON text (keys in the map's order) and calls
  // `makePlatformCallInternal` with it.
  tovane::Task<boost::json::value> makePlatformCall(std::string name, boost::json::object argument);

  // Calls the bridge with the map {"method": name, "args": text}, in this order, and yields
  // its answer, or null when the call failed (the failure line is printed by the
  // method-channel client).
  tovane::Task<boost::json::value> makePlatformCallInternal(std::string name, std::string text);

  // What start-up has reached, for the host's data and for tests.
  bool configLoaded() const noexcept { return _configLoaded; }
  bool sharedDataFetched() const noexcept { return _sharedDataFetched; }
  bool clientInitialized() const noexcept { return _clientInitialized; }
  const std::optional<AdwallExternalPlayerData>& playerData() const noexcept { return _playerData; }
  const std::optional<std::vector<std::string>>& installedAppList() const noexcept {
    return _installedAppList;
  }

  // The start-up parameters; no value until `load` has read them.
  std::optional<AdwallInitParams> initData;

 private:
  // Starts `task` without waiting, keeping this handler alive until it ends.
  void _start(tovane::Task<> task);
  // This game's id in decimal; throws while `initData` has no value.
  std::string _ownGameId() const;
  // The progress entry under `questId`, or nullptr when missing or empty.
  AdwallExternalProgressData* _progress(std::string_view questId);
  // The gates of the placement operations: prints the operation's lines and gives false when
  // the configuration, the player record or the shared data is missing.
  bool _passesGates(std::string_view operation) const;
  // Whether the installed-app list holds `gameId`; a list never set counts as empty.
  bool _isInstalled(std::int64_t gameId) const;
  // Writes the record as save number `save` and notes whether the newest save landed.
  tovane::Task<> _writePlayerData(std::uint64_t save);
  // Starts the timer that retries an unsaved record. Started with the record, not at a
  // failure: a timer started while the engine stops would keep it from stopping.
  void _startSaveRetry();

  bool _configLoaded = false;
  bool _sharedDataFetched = false;
  bool _clientInitialized = false;
  std::optional<AdwallExternalPlayerData> _playerData;
  std::optional<std::vector<std::string>> _installedAppList;
  // Saves started, and the newest one whose result has come back.
  std::uint64_t _savesStarted = 0;
  std::uint64_t _newestSaveSettled = 0;
  // The newest save that came back failed; the record is not on disk.
  bool _unsaved = false;
  // The state file could not be read nor moved aside: it is never written over.
  bool _stateFileKept = false;
};

}  // namespace zarn
