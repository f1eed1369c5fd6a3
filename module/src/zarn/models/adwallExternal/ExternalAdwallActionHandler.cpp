/*
 * Keeps one player's cross-promotion progress and carries it between the state file, the host and
 * the other games on the device. Start-up runs load, then onConfigLoaded, whose request to the
 * bridge is answered through processSharedData; that merges the remote data, opens the gates for
 * clicks, claims and sharing, and sends the host its data. Clicks, claims and merges change a
 * status through updateQuestStatus, though a merge also copies whole remote records straight into
 * the progress map. Work runs as coroutines on one loop, so members can change during a co_await
 * and are checked again or copied beforehand.
 */
#include "src/zarn/models/adwallExternal/ExternalAdwallActionHandler.h"

#include <tovane/Completion.h>
#include <tovane/Timer.h>

#include <boost/json/monotonic_resource.hpp>
#include <boost/json/serialize.hpp>
#include <chrono>
#include <stdexcept>
#include <unordered_set>
#include <utility>

#include "src/zarn/FileUtility.h"
#include "src/zarn/ZarnUtils.h"
#include "src/zarn/data/JsonFields.h"
#include "src/zarn/models/adwall/AdwallFactory.h"
#include "src/zarn/models/adwallExternal/CrossGameEncoding.h"
#include "src/zarn/models/adwallExternal/TrackingLink.h"

namespace zarn {
namespace {

constexpr std::string_view kInstallXGame = "installXGame";

// These numbers travel in the Progress string and go to the host as "status", so renumbering would
// change the meaning of data already exchanged. The enum is unscoped over int64 to compare
// directly with stored statuses, which are plain integers and may hold values outside this list.
enum Status : std::int64_t {
  kNotStarted = 0,
  kStarted = 1,
  kCompleted = 2,
  kClaimed = 3,
  kCompletedBeforeStart = 4,
};

const std::string kStateFile(AdwallExternalPlayerData::kStateFile);

// The list of a placement: its own when the map has the key (even empty), else "default".
const std::vector<AdwallV2Config>* questList(const AdwallFactory::FeatureQuestMap& map,
                                             std::string_view placement) {
  // The result is null when the map has neither key, so each caller tests it before looping.
  if (const auto* list = map.find(placement)) return list;
  return map.find("default");
}

boost::json::object nativeInfoJson(const AdwallFactory::NativeInfoMap& map) {
  boost::json::object out;
  for (const auto& [game, info] : map) out.emplace(game, info.toJson());
  return out;
}

// An element of a bridge answer as text: a string as it stands, anything else as JSON.
std::string textForm(const boost::json::value& value) {
  // Serializing a string would add quotes. Taken this way, an answer of 42 and one of "42" both
  // become the text 42, which is what std::to_string gives for a game id, so the installed-app
  // comparisons work with either kind.
  if (value.is_string()) return std::string(value.get_string());
  return boost::json::serialize(value);
}

void putTextMap(boost::json::object& out, const OrderedMap<std::string>& map) {
  out.reserve(map.size());
  for (const auto& [key, text] : map) out.emplace(key, text);
}

}  // namespace

void ExternalAdwallActionHandler::_start(tovane::Task<> task) {
  // lock() gives null when no shared_ptr owns the handler. The task then runs with nothing holding
  // the handler, and whoever created it must keep it alive until the task ends.
  if (auto self = weak_from_this().lock()) {
    tovane::spawn(tovane::holding(std::move(self), std::move(task)));
  } else {
    tovane::spawn(std::move(task));
  }
}

std::string ExternalAdwallActionHandler::_ownGameId() const {
  return std::to_string(initData.value().gameId);
}

// The returned pointer leads into the progress map. Look it up again after an insertion or a
// co_await rather than keeping it.
AdwallExternalProgressData* ExternalAdwallActionHandler::_progress(std::string_view questId) {
  if (!_playerData) return nullptr;
  // Two absences are folded into one null: no entry under the id, and an entry whose optional is
  // empty. Callers therefore need a single test.
  auto* entry = _playerData->prg.find(questId);
  return entry != nullptr && entry->has_value() ? &**entry : nullptr;
}

bool ExternalAdwallActionHandler::_passesGates(std::string_view operation) const {
  const std::string name(operation);
  if (!_configLoaded || !_playerData) {
    ZarnUtils::printLog(name + ": Config / Player not loaded");
    return false;
  }
  // Before the first reply is processed, the progress may lack what other games recorded, and a
  // click or claim would be judged against an outdated status.
  if (!_sharedDataFetched) {
    ZarnUtils::printLog(name + ": Progress not fetched");
    return false;
  }
  return true;
}

bool ExternalAdwallActionHandler::_isInstalled(std::int64_t gameId) const {
  if (!_installedAppList) return false;
  const std::string text = std::to_string(gameId);
  for (const auto& id : *_installedAppList) {
    if (id == text) return true;
  }
  return false;
}

// ---- Lifecycle and host data ----

tovane::Task<> ExternalAdwallActionHandler::initialize() {
  ZarnUtils::printLog("initialize: External method initialize");
  co_return;
}

tovane::Task<> ExternalAdwallActionHandler::load(const boost::json::object& request) {
  ZarnUtils::printLog("load: External method load");
  try {
    const boost::json::value* init = request.if_contains("initAdwall");
    if (init == nullptr) throw std::invalid_argument("request without initAdwall");
    // Set before the file is touched, so the start-up parameters stay available even if a later
    // step throws and leaves the handler without a player record.
    initData = AdwallInitParams::fromJson(*init);
    // A file that cannot be read or decoded is moved aside (in the same look at the file as
    // the read) and the game goes on as with no file.
    auto decodes = [](std::string_view text) {
      try {
        (void)AdwallExternalPlayerData::fromText(text);
        return true;
      } catch (const std::bad_alloc&) {
        throw;  // says nothing of the file: it is kept as it is
      } catch (...) {
        return false;
      }
    };
    // The check decodes the text once only to judge it, and the result is thrown away; the text is
    // decoded again below to build the record that is kept.
    const FileUtility::CheckedRead stored =
        co_await FileUtility::readOrSetAside(kStateFile, std::move(decodes));
    // Three outcomes are told apart here: text with content is decoded, text that is present but
    // empty means there is no earlier record, and no text at all means the file could not be used.
    // The last two both get a fresh record; they differ in what is logged and whether saving stays
    // allowed.
    if (stored.text && !stored.text->empty()) {
      _playerData = AdwallExternalPlayerData::fromText(*stored.text);
    } else {
      if (!stored.text && !stored.setAsideAs.empty()) {
        ZarnUtils::printLog("load: State file unreadable, moved aside to " +
                            std::string(FileUtility::kPrefix) + stored.setAsideAs);
      } else if (!stored.text) {
        // Makes savePlayerData return early for the rest of the run, so the fresh record never
        // replaces a file that may still hold the player's progress.
        _stateFileKept = true;
        ZarnUtils::printLog(
            "load: State file unreadable and could not be moved aside; it is kept and not "
            "written in this run");
      }
      AdwallExternalPlayerData fresh;
      fresh.ct = ZarnUtils::getCurrentTimestamp();
      _playerData = std::move(fresh);
    }
    // Reached only with a player record in place, which the retry needs to have anything to write.
    _startSaveRetry();
  } catch (...) {
    // No player record for this run (the documents directory could not be found); the state
    // file is left as it is.
  }
}

tovane::Task<> ExternalAdwallActionHandler::onConfigLoaded() {
  ZarnUtils::printLog("onConfigLoaded: External method onConfigLoaded");
  // Must precede the request below, because getSharedDataFromNative returns at once while this
  // flag is false.
  _configLoaded = true;
  _start(getSharedDataFromNative());
  co_return;
}

tovane::Task<> ExternalAdwallActionHandler::getSharedDataFromNative() {
  if (!_configLoaded || !_playerData) co_return;
  const auto& nativeInfo = AdwallFactory::instance().getNativeInfo();
  if (nativeInfo.empty()) co_return;
  boost::json::object argument;
  argument["nativeInfo"] = nativeInfoJson(nativeInfo);
  // The answer to this call is dropped. The shared data itself enters through processSharedData.
  co_await makePlatformCall("fetchDeviceData", std::move(argument));
}

tovane::Task<> ExternalAdwallActionHandler::showAdwall() {
  ZarnUtils::printLog("showAdwall: External method showAdwall");
  co_return;
}

tovane::Task<> ExternalAdwallActionHandler::onAppResume() {
  ZarnUtils::printLog("onAppResume: External method onAppResume");
  _start(getSharedDataFromNative());
  co_return;
}

tovane::Task<> ExternalAdwallActionHandler::onAppPause() {
  ZarnUtils::printLog("onAppPause: External method onAppPause");
  // Sharing comes first because it refreshes this game's own All-games record inside the player
  // record; a save started earlier could write the record without the new share time.
  shareDataBetweenGames();
  savePlayerData();
  co_return;
}

tovane::Task<> ExternalAdwallActionHandler::processSharedData(std::optional<std::string> params) {
  ZarnUtils::printLog("processSharedData: External method processSharedData");
  if (!_configLoaded) co_return;
  try {
    // A missing reply makes value() throw inside the try, so it is handled like a malformed one:
    // nothing is merged, yet the steps after the catch still run.
    const boost::json::value reply = parseDocument(params.value());
    const boost::json::object& object = requireObject(reply, "shared data");
    auto optionalText = [&](std::string_view key) -> std::optional<std::string> {
      const boost::json::value& value = object.at(key);
      if (value.is_null()) return std::nullopt;
      if (!value.is_string())
        throw JsonFormatError("shared data: " + std::string(key) + " is not text");
      return std::string(value.get_string());
    };
    // The All-games data goes first because it settles the cross-promotion id. The progress merge
    // can complete a quest and so trigger a host update, which carries that id and could otherwise
    // go out without it.
    if (object.contains("allGamesData")) {
      auto games = optionalText("allGamesData");
      co_await setAllGamesData(std::move(games));
    }
    if (object.contains("crossGameProgress")) {
      mergeCrossGameProgress(optionalText("crossGameProgress"));
    }
  } catch (...) {
    // The rest of the reply is skipped; the data still counts as fetched.
  }
  // Set after the merge, so gated operations start from merged progress, and before
  // updateSelfQuests, which does nothing while the flag is false. It is set after a bad reply too;
  // otherwise one malformed text would block clicks, claims and sharing until a later reply.
  _sharedDataFetched = true;
  updateSelfQuests();
  // Needed even when quests changed above: updateQuestStatus ends early for quests that promote
  // this game and sends the host nothing for them.
  co_await updateClientData();
}

tovane::Task<> ExternalAdwallActionHandler::updateClientData() {
  // The old value is kept and the flag raised before the first wait. A second update begun while
  // this one waits is then named "onDataUpdate", and so is the next one when this update fails.
  const bool initialized = _clientInitialized;
  // Saving comes before the bridge query, so the record is written even when that query fails and
  // the host gets no data.
  savePlayerData();
  _clientInitialized = true;
  boost::json::object featureMap = co_await createDataMapForClient();
  if (!_playerData) throw std::logic_error("updateClientData: no player record");
  // In the map's own storage, so the map moves in instead of being copied.
  boost::json::object payload(featureMap.storage());
  payload["featureMap"] = std::move(featureMap);
  payload["xpromoId"] = _playerData->id;
  co_await makePlatformCall(initialized ? "onDataUpdate" : "onInitialized", std::move(payload));
}

tovane::Task<boost::json::object> ExternalAdwallActionHandler::createDataMapForClient() {
  // Thousands of small objects and texts that live and die together: one arena for all.
  boost::json::object result(boost::json::make_shared_resource<boost::json::monotonic_resource>());
  // Taken before the wait: a configuration merged meanwhile shows at the next update.
  const AdwallFactory::FeatureQuestMap& quests = AdwallFactory::instance().getFeatureQuestMap();
  // A failed query throws out of here, so the host is never sent statuses computed from an answer
  // that did not arrive.
  co_await updateInstalledAppList();
  if (!_playerData) co_return result;

  const std::string ownGameId = _ownGameId();
  // A set, because it is searched for every entry that is not started, across all placements.
  std::unordered_set<std::string> installed;
  if (_installedAppList) installed.insert(_installedAppList->begin(), _installedAppList->end());
  const auto& progress = _playerData->prg;

  for (const auto& [placement, entries] : quests) {
    boost::json::array& list = result[placement].emplace_array();
    list.reserve(entries.size());
    for (const auto& entry : entries) {
      std::int64_t status = kNotStarted;
      const auto* record = progress.find(entry.id);
      if (record != nullptr && record->has_value()) {
        const auto& found = **record;
        status = found.status;
        // A completion counts here only if this game started the quest, which the first param
        // records. In game 7, status 2 with params ["7","home"] is shown as 2, but with
        // ["9","home"], or with no params, it is shown as 4. Only the value sent changes; the
        // stored record keeps its status.
        if ((status == kCompleted || status == kClaimed) &&
            (!found.params || found.params->empty() || found.params->front() != ownGameId))
          status = kCompletedBeforeStart;
      }
      // An installed game that was never started here cannot be offered as a new install, so 0
      // becomes 4. A started quest keeps 1 even when the game is installed, since its completion
      // arrives through the progress merge.
      if (status == kNotStarted && installed.contains(std::to_string(entry.gh)))
        status = kCompletedBeforeStart;
      boost::json::object& item = list.emplace_back(boost::json::object()).get_object();
      item.reserve(6);
      item.emplace("d", entry.d);
      item.emplace("gh", entry.gh);
      item.emplace("re", entry.re);
      putTextMap(item["creatives"].emplace_object(), entry.creatives);
      putTextMap(item["custom"].emplace_object(), entry.custom);
      item.emplace("status", status);
    }
  }
  co_return result;
}

tovane::Task<> ExternalAdwallActionHandler::updateInstalledAppList() {
  boost::json::object argument;
  argument["nativeInfo"] = nativeInfoJson(AdwallFactory::instance().getNativeInfo());
  const boost::json::value answer =
      co_await makePlatformCall("isAppInstalled", std::move(argument));
  // A failed bridge call yields null, which is not an array, so it ends here as well and is not
  // taken for an empty list.
  if (!answer.is_array()) throw std::runtime_error("isAppInstalled: the answer is not a list");
  std::vector<std::string> list;
  list.reserve(answer.get_array().size());
  for (const auto& element : answer.get_array()) list.push_back(textForm(element));
  // Assigned only once the new list is complete, so a failure above leaves the earlier list in
  // use.
  _installedAppList = std::move(list);
}

void ExternalAdwallActionHandler::savePlayerData() {
  if (!_playerData || _stateFileKept) return;
  // Saves are numbered from 1 in the order they are started; _writePlayerData uses the number to
  // rank results.
  _start(_writePlayerData(++_savesStarted));
}

tovane::Task<> ExternalAdwallActionHandler::_writePlayerData(std::uint64_t save) {
  const FileUtility::WriteResult result =
      co_await FileUtility::writeData(_playerData->toText(), kStateFile);
  // Results may come back out of order; only the newest save's result counts.
  if (save < _newestSaveSettled) co_return;
  _newestSaveSettled = save;
  if (result.written) {
    _unsaved = false;
    co_return;
  }
  // Prints only on the change from saved to unsaved, so a lasting failure does not add a line at
  // every retry.
  if (!_unsaved)
    ZarnUtils::printLog("savePlayerData: State save failed, retrying e=" + result.failure);
  _unsaved = true;
}

void ExternalAdwallActionHandler::_startSaveRetry() {
  // The timer holds a weak pointer because a shared one would keep the handler alive for as long
  // as the timer runs. Once the handler is gone, a tick does nothing.
  std::weak_ptr<ExternalAdwallActionHandler> weak = weak_from_this();
  tovane::startPeriodicTimer(std::chrono::seconds(kSaveRetrySeconds), [weak] {
    const auto self = weak.lock();
    // A tick while a save is still under way waits for that save's outcome.
    if (self && self->_unsaved && self->_savesStarted == self->_newestSaveSettled)
      self->savePlayerData();
  });
}

tovane::Task<boost::json::value> ExternalAdwallActionHandler::makePlatformCall(
    std::string name, boost::json::object argument) {
  // The argument travels as JSON text inside the call map, not as a nested object: an empty
  // argument gives "args" the string {}. Calls that need plain text, such as "openUrl", use
  // makePlatformCallInternal directly.
  std::string text = boost::json::serialize(argument);
  co_return co_await makePlatformCallInternal(std::move(name), std::move(text));
}

tovane::Task<boost::json::value> ExternalAdwallActionHandler::makePlatformCallInternal(
    std::string name, std::string text) {
  boost::json::object call;
  call["method"] = std::move(name);
  call["args"] = std::move(text);
  co_return co_await ZarnUtils::makePlatformCall(std::move(call));
}

// ---- Quest progress ----

tovane::Task<> ExternalAdwallActionHandler::updateQuestStatus(std::string questId,
                                                              std::int64_t status,
                                                              std::string placement) {
  if (!_playerData) co_return;
  const std::string r = std::to_string(status);
  AdwallExternalProgressData* entry = _progress(questId);
  if (entry != nullptr) {
    const std::int64_t x = entry->status;
    if (x == status) {
      ZarnUtils::printLog("_updateQuestStatus: client and server in sync questId=" + questId +
                          " status=" + r);
      // A repeated start goes on, so that the params below follow the latest click: a quest
      // started at "home" and clicked again at "shop" keeps status 1 but now names "shop". Other
      // repeats have nothing left to do.
      if (status != kStarted) co_return;
    }
    // Claimed is final: no request leads out of it, which keeps a reward from being offered again
    // by a late or outdated status.
    if (x == kClaimed) {
      ZarnUtils::printLog("_updateQuestStatus: client already in claimed state questId=" + questId +
                          " server=" + r);
      co_return;
    }
    // From completed, the only way on is claimed.
    if (x == kCompleted && status != kClaimed) {
      ZarnUtils::printLog("_updateQuestStatus: client already in competed state questId=" +
                          questId + " server=" + r);
      co_return;
    }
    // A quest completed before its start cannot go back to 0 or 1, but it may still become 2 or 3.
    // The merge relies on this when another game turns out to have started the quest.
    if (x == kCompletedBeforeStart && (status == kNotStarted || status == kStarted)) {
      ZarnUtils::printLog(
          "_updateQuestStatus: client already in competed before start state questId=" + questId +
          " server=" + r);
      co_return;
    }
    entry->status = status;
  } else {
    // An empty entry keeps its place and gets the new record.
    _playerData->prg.insert_or_assign(questId, AdwallExternalProgressData{questId, status, {}});
    // Looked up again because there was no usable pointer before the insertion. The new record has
    // no params, so a quest first seen as completed stops at the params test below and sends no
    // notice.
    entry = _progress(questId);
    ZarnUtils::printLog("_updateQuestStatus: no client data existed earlier for questId=" +
                        questId + " status=" + r);
  }

  const auto& global = AdwallFactory::instance().globalConfig;
  // The status is already stored at this point. Without a configuration, or for a quest it does
  // not know, only the start details and the notice are left out.
  if (!global) co_return;
  const AdwallV2GlobalQuests* quest = global->quests.find(questId);
  if (quest == nullptr) co_return;
  const std::string ownGameId = _ownGameId();
  // A quest that promotes this game was started in some other game, so there is no start to record
  // here and no completion to announce.
  if (quest->gh == initData->gameId) co_return;
  // Copied out because the configuration may be merged anew during the wait below, and the notice
  // still needs the id.
  const std::int64_t gh = quest->gh;

  if (status == kStarted) {
    auto& params = entry->params;
    // Only the first two params are replaced and any later ones survive. A shorter or missing list
    // is built anew, so after a start the first param is always this game's id.
    if (params && params->size() >= 2) {
      (*params)[0] = ownGameId;
      (*params)[1] = placement;
    } else {
      params = std::vector<std::string>{ownGameId, placement};
    }
    ZarnUtils::printLog("_updateQuestStatus: client starting quest for questId=" + questId +
                        " server=" + r);
  } else if (status == kCompleted) {
    // The host is notified only about quests started in this game. If the first param names
    // another game, the status stays stored but no notice goes out.
    if (!entry->params || entry->params->empty() || entry->params->front() != ownGameId) co_return;
    ZarnUtils::printLog("_updateQuestStatus: client completing quest for questId=" + questId +
                        " gameId =" + std::to_string(gh) + " server=" + r);
    // `entry` may not outlive this wait; nothing below reads it.
    co_await updateClientData();
    boost::json::object notice;
    notice["gameId"] = gh;
    notice["placement"] = placement;
    tovane::spawn(makePlatformCall("completeNotify", std::move(notice)));
  }
}

void ExternalAdwallActionHandler::updateSelfQuests() {
  if (!_sharedDataFetched) {
    ZarnUtils::printLog("_updateSelfQuests: shared data or server not yet fetched!");
    return;
  }
  const auto& global = AdwallFactory::instance().globalConfig;
  if (!global || global->quests.empty() || !_playerData) return;
  const std::int64_t ownGame = initData.value().gameId;
  const std::int64_t ownClient = initData->clientId;
  for (const auto& [questId, quest] : global->quests) {
    // All three must match: the quest type, this game as the promoted one, and this client. The
    // same game under another client is left alone.
    if (quest.qt != kInstallXGame || quest.gh != ownGame || quest.cli != ownClient) continue;
    const AdwallExternalProgressData* entry = _progress(questId);
    // That this game is running proves it is installed. With no start on record the install came
    // first (4); with a start on record the install fulfils the quest (2). Statuses 2, 3 and 4
    // need no change.
    if (entry == nullptr || entry->status == kNotStarted) {
      _start(updateQuestStatus(questId, kCompletedBeforeStart));
    } else if (entry->status == kStarted) {
      _start(updateQuestStatus(questId, kCompleted));
    }
  }
}

tovane::Task<> ExternalAdwallActionHandler::acknowledgeClaim(std::string placement,
                                                             std::int64_t gameId) {
  ZarnUtils::printLog("acknowledgeClaim: External method acknowledgeClaim");
  if (!_passesGates("acknowledgeClaim")) co_return;
  const std::string ownGameId = _ownGameId();
  const auto* list = questList(AdwallFactory::instance().getFeatureQuestMap(), placement);
  if (list != nullptr) {
    for (const auto& entry : *list) {
      if (entry.gh != gameId) continue;
      const AdwallExternalProgressData* progress = _progress(entry.id);
      // The same condition under which createDataMapForClient shows status 2, so a completion the
      // host sees as 4 cannot be claimed here. The loop goes on after a match, because several
      // entries may promote the same game.
      if (progress == nullptr || progress->status != kCompleted || !progress->params ||
          progress->params->empty() || progress->params->front() != ownGameId)
        continue;
      _start(updateQuestStatus(entry.id, kClaimed, placement));
    }
  }
  _start(updateClientData());
}

// ---- Views, clicks and tracking links ----

void ExternalAdwallActionHandler::onGameClicked(const std::string& placement, std::int64_t gameId) {
  ZarnUtils::printLog("onGameClicked: External method onGameClicked");
  if (!_passesGates("onGameClicked")) return;
  const auto& factory = AdwallFactory::instance();
  const auto* list = questList(factory.getFeatureQuestMap(), placement);
  const AdwallV2Config* entry = nullptr;
  if (list != nullptr) {
    for (const auto& candidate : *list) {
      // Only the first matching entry is used, so one click starts one quest and opens at most one
      // link, unlike a view, which covers every match.
      if (candidate.gh == gameId) {
        entry = &candidate;
        break;
      }
    }
  }
  if (entry != nullptr) {
    if (_isInstalled(entry->gh)) {
      ZarnUtils::printLog("onGameClicked: Launching app directly since already installed");
      // Without native info for the game there is no identifier to launch with; nothing is
      // launched, and the host update below still runs.
      if (const auto* info = factory.getNativeInfo().find(std::to_string(entry->gh)))
        tovane::spawn(makePlatformCallInternal("launchAnotherApp", info->bundleIdentifier));
    } else {
      // Comes before the link is built, since a link that cannot be decoded throws and the start
      // should be requested regardless. Such a throw also skips the host update at the end.
      _start(updateQuestStatus(entry->id, kStarted, placement));
      if (entry->pa.contains("mmpClick")) {
        const std::string link = _getEnrichedMMPLink(*entry, "mmpClick");
        ZarnUtils::printLog("onGameClicked: Processing click and opening URL: " + link);
        if (!link.empty()) tovane::spawn(makePlatformCallInternal("openUrl", link));
      }
    }
  }
  _start(updateClientData());
}

void ExternalAdwallActionHandler::onGameViewed(const std::string& placement, std::int64_t gameId) {
  ZarnUtils::printLog("onGameViewed: External method onGameViewed");
  if (!_passesGates("onGameViewed")) return;
  if (const auto* list = questList(AdwallFactory::instance().getFeatureQuestMap(), placement)) {
    for (const auto& entry : *list) {
      // Entries without a view link are passed over. A view never changes a quest's status; it
      // only calls links.
      if (entry.gh != gameId || !entry.pa.contains("mmpView")) continue;
      const std::string link = _getEnrichedMMPLink(entry, "mmpView");
      ZarnUtils::printLog("onGameViewed: Processing view and hitting URL: " + link);
      // The response body is ignored, as the request itself is the whole purpose.
      if (!link.empty()) tovane::spawn(ZarnUtils::callHttp(link, [](const std::string&) {}));
    }
  }
  _start(updateClientData());
}

std::string ExternalAdwallActionHandler::_getEnrichedMMPLink(const AdwallV2Config& entry,
                                                             std::string_view linkName) {
  const std::string* stored = entry.pa.find(linkName);
  if (stored == nullptr) return {};
  std::optional<std::string> link =
      TrackingLink::fill(TrackingLink::decode(*stored), entry.attribution);
  if (!link) {
    const std::string tooLong = std::string(linkName) + " link would exceed " +
                                std::to_string(TrackingLink::kMaxBytes) + " bytes";
    ZarnUtils::printLog("_getEnrichedMMPLink: " + tooLong);
    throw std::length_error(tooLong);
  }
  return std::move(*link);
}

// ---- Cross-game encodings and the cross-promotion id ----

std::string ExternalAdwallActionHandler::getEncodedProgress(const ProgressMap& progress) const {
  return CrossGameEncoding::encodeProgress(progress);
}

ExternalAdwallActionHandler::ProgressMap ExternalAdwallActionHandler::decodeGameProgress(
    std::optional<std::string_view> text) const {
  return CrossGameEncoding::decodeProgress(text);
}

std::string ExternalAdwallActionHandler::getAllGamesDataForSharing() {
  auto& player = _playerData.value();
  const AdwallInitParams& init = initData.value();
  const std::string gameId = std::to_string(init.gameId);
  // The fields follow the order readAllGames expects: game id, "v1", build, creation time, share
  // time, cross-promotion id. Field 4 decides which game is oldest and field 6 carries its id.
  // Example: game 7, build 12, created at 1000, shared at 2000, id abc gives
  // 7:v1:12:1000:2000:abc_.
  player.agd.insert_or_assign(gameId,
                              {gameId, "v1", std::to_string(init.build), std::to_string(player.ct),
                               std::to_string(ZarnUtils::getCurrentTimestamp()), player.id});
  return CrossGameEncoding::encodeAllGames(player.agd);
}

tovane::Task<> ExternalAdwallActionHandler::setAllGamesData(std::optional<std::string> text) {
  if (!_playerData) throw std::logic_error("setAllGamesData: no player record");
  // Once chosen, the id never changes: another reply of shared data may settle it while this
  // one waits for the bridge, and the host may have been sent it already.
  if (!text || text->empty()) {
    if (_playerData->id.empty()) {
      std::string id = co_await getXpromoId();
      if (_playerData->id.empty()) _playerData->id = std::move(id);
    }
    ZarnUtils::printLog("_setAllGamesData: All games data is blank!");
    co_return;
  }
  // Runs before the check of the held id, so the other games' records are stored even when no id
  // needs choosing.
  const auto candidate = CrossGameEncoding::readAllGames(*text, _playerData->agd);
  if (!_playerData->id.empty()) co_return;
  // A record can qualify as the oldest and still have an empty id; the bridge is then asked, as if
  // there were no candidate.
  if (candidate && !candidate->id.empty()) {
    _playerData->id = candidate->id;
    co_return;
  }
  std::string id = co_await getXpromoId();
  if (_playerData->id.empty()) _playerData->id = std::move(id);
}

tovane::Task<std::string> ExternalAdwallActionHandler::getXpromoId() {
  const boost::json::value answer = co_await makePlatformCall("getAdvertiserId", {});
  ZarnUtils::printLog("_getXpromoId: Fetched xpromoId: " + textForm(answer));
  std::string id;
  // A failed call answers null, which is not a string, so it leads to a generated UUID just as a
  // rejected id does.
  if (answer.is_string() &&
      ZarnUtils::isValidAdvertiserId(answer.get_string(), initData.value().clientId)) {
    id = std::string(answer.get_string());
  } else {
    id = ZarnUtils::generateUUIDV4();
  }
  ZarnUtils::printLog("_getXpromoId: Accepted xpromoId: " + id);
  co_return id;
}

// ---- Cross-game merge and sharing ----

void ExternalAdwallActionHandler::mergeCrossGameProgress(std::optional<std::string> text) {
  if (!_configLoaded || !_playerData) return;
  const auto& global = AdwallFactory::instance().globalConfig;
  // The rules below depend on each quest's type and promoted game. Without the quest list every
  // remote entry would count as unknown and overwrite the local one.
  if (!global || global->quests.empty()) {
    ZarnUtils::printLog("_mergeCrossGameProgress: globalQuests are empty");
    return;
  }
  // Decoded completely before anything is touched, so a malformed text throws while the local
  // progress is still unchanged.
  ProgressMap remote = decodeGameProgress(text ? std::optional<std::string_view>(*text)
                                               : std::optional<std::string_view>());
  if (remote.empty()) {
    ZarnUtils::printLog("_mergeCrossGameProgress: remoteProgressMap is empty");
    return;
  }
  const std::int64_t ownGame = initData.value().gameId;
  auto& prg = _playerData->prg;
  auto update = [this](const std::string& questId, std::int64_t status) {
    _start(updateQuestStatus(questId, status));
  };

  for (const auto& [questId, value] : remote) {
    if (!value) continue;
    const AdwallExternalProgressData& r = *value;
    auto replace = [&] { prg.insert_or_assign(questId, r); };
    const AdwallV2GlobalQuests* quest = global->quests.find(questId);
    // With no rules to apply to an unknown quest, the remote record wins, even over an existing
    // local one.
    if (quest == nullptr) {
      replace();
      continue;
    }
    const AdwallExternalProgressData* local = _progress(questId);
    const bool install = quest->qt == kInstallXGame;
    const bool promotesThisGame = quest->gh == ownGame;
    if (local == nullptr) {
      ZarnUtils::printLog("_mergeCrossGameProgress: client has no idea about " + questId +
                          " status=" + std::to_string(r.status));
      // Copies the params too, so the game that started the quest stays named. That is how a
      // completion earned elsewhere is later shown as 4 here.
      replace();
      if (!install || !promotesThisGame) continue;
      // This game runs, so another game's start completes the quest here, and a quest
      // nobody started was completed before any start.
      std::int64_t settled = -1;
      if (r.status == kNotStarted) settled = kCompletedBeforeStart;
      if (r.status == kStarted) settled = kCompleted;
      if (settled < 0) continue;
      // Written directly, because the record just copied holds the remote status. The update that
      // follows then finds the status already equal and only prints its line. A remote 0 settles
      // as 4 and a remote 1 as 2.
      _progress(questId)->status = settled;
      update(questId, settled);
      continue;
    }
    // Copied as a number because replace() overwrites the entry that local points to.
    const std::int64_t l = local->status;
    ZarnUtils::printLog(
        "_mergeCrossGameProgress: both client and server have quest data questId=" + questId +
        " server=" + std::to_string(r.status) + " client=" + std::to_string(l));
    // For other quest types an existing local record stands, whatever the remote status is.
    if (!install) continue;
    if (!promotesThisGame) {
      // For a quest promoting another game, equal statuses still take the remote record, which
      // brings its params along.
      if (l == r.status) {
        replace();
      } else if (r.status == kStarted) {
        if (l == kNotStarted) replace();
      } else if (r.status == kCompleted) {
        // Goes through updateQuestStatus, not replace(), to keep the local params. If this game
        // started the quest, they name it, and the completion leads to a host update and the
        // notice; a plain copy would lose both.
        if (l == kNotStarted || l == kStarted) update(questId, kCompleted);
      } else if (r.status == kClaimed) {
        replace();
      } else if (r.status == kCompletedBeforeStart) {
        // The other game saw no start, but this one has it on record as started, so the quest
        // counts as completed here. Without a local start, the 4 is taken over.
        if (l == kStarted)
          update(questId, kCompleted);
        else if (l == kNotStarted)
          update(questId, kCompletedBeforeStart);
      }
    } else if (l != r.status) {
      // Another game started the quest and this game is running, so it is completed. A local 0 or
      // 4 becomes 2, while a local 3 is refused by updateQuestStatus.
      if (r.status == kStarted) {
        update(questId, kCompleted);
      } else if (r.status == kCompleted) {
        if (l == kCompletedBeforeStart) update(questId, kCompleted);
      } else if (r.status == kClaimed) {
        update(questId, kClaimed);
      }
    }
  }
}

void ExternalAdwallActionHandler::shareDataBetweenGames() {
  if (!_configLoaded || !_playerData) {
    ZarnUtils::printLog("_shareDataBetweenGames: config / player data not loaded");
    return;
  }
  // Sharing before the first reply is processed would publish progress that does not yet include
  // what the other games stored.
  if (!_sharedDataFetched) {
    ZarnUtils::printLog("_shareDataBetweenGames: _sharedDataFetched is false");
    return;
  }
  // The payload needs this game's sharing key, so without its own native entry nothing is sent,
  // and its All-games record is not refreshed.
  const auto* own = AdwallFactory::instance().getNativeInfo().find(_ownGameId());
  if (own == nullptr) return;
  boost::json::object payload;
  payload["crossGameProgress"] = getEncodedProgress(_playerData->prg);
  payload["allGamesData"] = getAllGamesDataForSharing();
  payload["sharingKey"] = own->sharingKey;
  tovane::spawn(makePlatformCall("shareDataBetweenGames", std::move(payload)));
}

}  // namespace zarn
