/*
 * Joins the global quest document with the local feature document into quest lists per feature,
 * filtered by the start-up parameters. initialize() first loads the request and the cached files,
 * then asks the server for both versions; a newer version leads to a download, which is stored and
 * cached when its version matches, and then a merge is tried. The merge completes once, when both
 * documents are usable, and sets _configProcessed, which also turns the periodic retries into
 * no-ops. A document downloaded after that reaches the cache file but not the merged maps.
 */
#include "src/zarn/models/adwall/AdwallFactory.h"

#include <tovane/Engine.h>
#include <tovane/Timer.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "src/zarn/FileUtility.h"
#include "src/zarn/ZarnConstants.h"
#include "src/zarn/ZarnUtils.h"
#include "src/zarn/data/JsonFields.h"

namespace zarn {
namespace {

// Country codes are ASCII; other bytes (UTF-8 sequences included) stay as they are.
void lowerAscii(std::string& text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
}

std::string paramOrEmpty(const OrderedMap<std::string>& pa, std::string_view key) {
  const std::string* value = pa.find(key);
  return value ? *value : std::string();
}

}  // namespace

AdwallFactory& AdwallFactory::instance() {
  return tovane::Engine::current().local<AdwallFactory>();
}

tovane::Task<> AdwallFactory::initialize(boost::json::object request,
                                         std::shared_ptr<AdwallActionHandler> handler) {
  _actionHandler = handler;
  // Read before _load(), which may merge the cached files and notify the handler itself. After an
  // earlier merge _processAdwallFeatureConfig() returns at once, so a handler passed to a later
  // call has to be notified from here instead.
  const bool mergedBefore = _configProcessed;
  try {
    if (!handler) throw std::invalid_argument("AdwallFactory: no action handler");
    co_await _load(request);
    if (mergedBefore) tovane::spawn(tovane::holding(handler, handler->onConfigLoaded()));
    _fetchGlobalConfigVersion();
    _fetchLocalConfigVersion();
    tovane::startPeriodicTimer(std::chrono::seconds(ZarnConstants::CONFIGS_FETCH_INTERVAL),
                               [this] { _syncWithServer(); });
  } catch (...) {
    // Start-up ends here; the router is not told.
  }
}

tovane::Task<> AdwallFactory::_load(const boost::json::object& request) {
  try {
    // This local shared_ptr keeps the handler alive while load() is suspended, even if another
    // initialize() replaces _actionHandler.
    std::shared_ptr<AdwallActionHandler> handler = _handler();
    co_await handler->load(request);
    const boost::json::value* init = request.if_contains("initAdwall");
    if (init == nullptr) throw std::invalid_argument("request without initAdwall");
    _initData = AdwallInitParams::fromJson(*init);

    // Empty text counts as no cache and leaves the held document as it is. A global file that
    // fails to parse skips the local read and the merge, yet initialize() still goes on to the
    // version requests.
    std::string global = co_await FileUtility::readData(std::string(kGlobalCacheFile));
    if (!global.empty()) globalConfig = AdwallV2Global::fromJson(parseDocument(global));
    std::string local = co_await FileUtility::readData(std::string(kLocalCacheFile));
    if (!local.empty()) _localConfig = AdwallV2Local::fromJson(parseDocument(local));

    _processAdwallFeatureConfig();
  } catch (...) {
    // A bad request or cache file ends the load silently.
  }
}

void AdwallFactory::_syncWithServer() {
  if (_configProcessed) return;
  _fetchGlobalConfigVersion();
  _fetchLocalConfigVersion();
}

void AdwallFactory::_fetchGlobalConfigVersion() {
  // With the version already known, a retry goes straight to the comparison and config.json;
  // version.json is not requested again.
  if (_globalVersion) {
    tryDownloadGlobalConfig();
    return;
  }
  tovane::spawn(ZarnUtils::callHttp(_globalUrl("version.json"), [this](const std::string& body) {
    _handleGlobalConfigVersionResponse(body);
  }));
}

void AdwallFactory::_fetchLocalConfigVersion() {
  if (_localVersion) {
    tryDownloadLocalConfig();
    return;
  }
  tovane::spawn(ZarnUtils::callHttp(_localUrl("version.json"), [this](const std::string& body) {
    _handleLocalConfigVersionResponse(body);
  }));
}

void AdwallFactory::_handleGlobalConfigVersionResponse(const std::string& body) {
  _globalVersion = AdwallV2VersionConfig::fromJson(parseDocument(body));
  tryDownloadGlobalConfig();
}

void AdwallFactory::_handleLocalConfigVersionResponse(const std::string& body) {
  _localVersion = AdwallV2VersionConfig::fromJson(parseDocument(body));
  tryDownloadLocalConfig();
}

// Left side of the download test. No held document counts as 0, so a published 3 is fetched (0 <
// 3), while a published 0, or a negative number read as -1, starts no download.
std::int64_t AdwallFactory::_getPrevGlobalConfigVersion() const {
  if (!globalConfig || globalConfig->configVersion < 0) return 0;
  return globalConfig->configVersion;
}

std::int64_t AdwallFactory::_getCurrGlobalConfigVersion() const {
  // value() throws std::bad_optional_access while no version response has been stored, so
  // _globalVersion must be set before the comparison.
  const std::int64_t version = _globalVersion.value().version;
  return version < 0 ? -1 : version;
}

std::int64_t AdwallFactory::_getPrevLocalConfigVersion() const {
  if (!_localConfig || _localConfig->configVersion < 0) return 0;
  return _localConfig->configVersion;
}

std::int64_t AdwallFactory::_getCurrLocalConfigVersion() const {
  const std::int64_t version = _localVersion.value().version;
  return version < 0 ? -1 : version;
}

void AdwallFactory::tryDownloadGlobalConfig() {
  if (_getPrevGlobalConfigVersion() < _getCurrGlobalConfigVersion()) _fetchGlobalConfig();
}

void AdwallFactory::tryDownloadLocalConfig() {
  if (_getPrevLocalConfigVersion() < _getCurrLocalConfigVersion()) _fetchLocalConfig();
}

void AdwallFactory::_fetchGlobalConfig() {
  tovane::spawn(ZarnUtils::callHttp(_globalUrl("config.json"), [this](const std::string& body) {
    _downloadCompleteGlobalConfig(body);
  }));
}

void AdwallFactory::_fetchLocalConfig() {
  tovane::spawn(ZarnUtils::callHttp(_localUrl("config.json"), [this](const std::string& body) {
    _downloadCompleteLocalConfig(body);
  }));
}

void AdwallFactory::_downloadCompleteGlobalConfig(const std::string& body) {
  try {
    // Parsed into a local first, so a malformed body throws before globalConfig is touched and the
    // previous document stays.
    AdwallV2Global document = AdwallV2Global::fromJson(parseDocument(body));
    // The two files must agree exactly: if version.json said 7 and config.json still says 6, the
    // body is neither kept nor cached. The merge below is tried either way, with whatever
    // documents are held.
    if (document.configVersion == _globalVersion.value().version) {
      globalConfig = std::move(document);
      tovane::spawn(FileUtility::writeData(body, std::string(kGlobalCacheFile)));
    }
    _processAdwallFeatureConfig();
  } catch (const std::exception& e) {
    ZarnUtils::printLog(std::string("ERROR!! Global config load failed e=") + e.what());
  }
}

void AdwallFactory::_downloadCompleteLocalConfig(const std::string& body) {
  try {
    AdwallV2Local document = AdwallV2Local::fromJson(parseDocument(body));
    if (document.configVersion == _localVersion.value().version) {
      _localConfig = std::move(document);
      tovane::spawn(FileUtility::writeData(body, std::string(kLocalCacheFile)));
    }
    // Whichever document arrives second completes the merge; the attempt made after the first
    // returns early.
    _processAdwallFeatureConfig();
  } catch (const std::exception& e) {
    ZarnUtils::printLog(std::string("ERROR!! Local config load failed e=") + e.what());
  }
}

void AdwallFactory::_processAdwallFeatureConfig() {
  if (_configProcessed) return;
  if (!globalConfig || globalConfig->quests.empty()) return;
  // A "default" feature is required before anything is merged, although the loop below then
  // handles every feature.
  if (!_localConfig || !_localConfig->features.contains("default")) return;
  const AdwallInitParams& init = _init();
  std::string country = init.country;
  lowerAscii(country);

  // Entries that pass, per feature, ordered before their records are built so that no
  // record is moved by the sort.
  struct Passed {
    std::int64_t p;
    // Both pointers refer into globalConfig and _localConfig, so neither document may be replaced
    // until the lists are built.
    const AdwallV2GlobalQuests* quest;
    const AdwallV2LocalQuests* local;
  };
  std::vector<Passed> passed;
  for (const auto& feature : _localConfig->features) {
    passed.clear();
    for (const auto& entry : feature.value.contents) {
      AdwallV2GlobalQuests* quest = globalConfig->quests.find(entry.key);
      if (quest == nullptr) continue;
      // Lowered in place inside globalConfig, so "US" matches a start-up country of "us" and the
      // records built later carry the lower-case codes too.
      for (std::string& code : quest->col) lowerAscii(code);
      const AdwallV2LocalQuests& local = entry.value;
      if (local.enabled != 1) continue;
      if (init.build < local.minBuild) continue;
      if (quest->cli != init.clientId) continue;
      // An empty list means no country restriction.
      if (!quest->col.empty() &&
          std::find(quest->col.begin(), quest->col.end(), country) == quest->col.end())
        continue;
      if (quest->gh == init.gameId) continue;
      passed.push_back({local.priority, quest, &local});
    }
    // A feature without a passing quest gets no entry, so the map can stay unset even after a
    // completed merge.
    if (passed.empty()) continue;
    // Ascending priority, with ties kept in document order: A, B, C with priorities 2, 1, 2 become
    // B, A, C.
    std::stable_sort(passed.begin(), passed.end(),
                     [](const Passed& a, const Passed& b) { return a.p < b.p; });
    std::vector<AdwallV2Config> list;
    list.reserve(passed.size());
    // Dereferencing the optional relies on entry.quest being non-null, which the lookup above
    // ensures by skipping unknown keys.
    for (const Passed& entry : passed)
      list.push_back(std::move(*_createAdwallV2Config(entry.quest, *entry.local)));
    if (!_featureQuestMap) _featureQuestMap.emplace();
    _featureQuestMap->insert_or_assign(feature.key, std::move(list));
  }

  if (!_nativeInfo) _nativeInfo.emplace();
  // Only the client is checked here, so quests dropped above for build, country or being disabled
  // still contribute. The first quest with a given gh wins; later ones with the same key are
  // skipped.
  for (const auto& entry : globalConfig->quests) {
    const AdwallV2GlobalQuests& quest = entry.value;
    if (quest.cli != init.clientId) continue;
    std::string key = std::to_string(quest.gh);
    if (_nativeInfo->contains(key)) continue;
    _nativeInfo->insert_or_assign(
        std::move(key),
        AdwallV2NativeInfo{paramOrEmpty(quest.pa, "appId"), paramOrEmpty(quest.pa, "appPkg"),
                           paramOrEmpty(quest.pa, "sharingKey")});
  }

  // Set before the handler is notified, because areAdwallQuestsAvailable() and
  // getFeatureQuestMap() report nothing until it is true.
  _configProcessed = true;
  std::shared_ptr<AdwallActionHandler> handler = _handler();
  tovane::spawn(tovane::holding(handler, handler->onConfigLoaded()));
}

std::optional<AdwallV2Config> AdwallFactory::_createAdwallV2Config(
    const AdwallV2GlobalQuests* globalQuest, const AdwallV2LocalQuests& localQuest) {
  if (globalQuest == nullptr) return std::nullopt;
  // Values are matched by position, so this order must follow AdwallV2Config: nine from the global
  // quest, then six from the local one. They are copies, so replacing globalConfig later does not
  // change the lists.
  return AdwallV2Config{globalQuest->qt,     globalQuest->questId, globalQuest->d,
                        globalQuest->gh,     globalQuest->pa,      globalQuest->col,
                        globalQuest->cr,     globalQuest->cli,     globalQuest->rq,
                        localQuest.priority, localQuest.enabled,   localQuest.minBuild,
                        localQuest.re,       localQuest.custom,    localQuest.attribution};
}

const AdwallFactory::NativeInfoMap& AdwallFactory::getNativeInfo() const {
  return _nativeInfo ? *_nativeInfo : _noNativeInfo;
}

const AdwallFactory::FeatureQuestMap& AdwallFactory::getFeatureQuestMap() const {
  // The availability check also guards the dereference; otherwise a reference to the empty member
  // map is returned, so callers need no null test.
  return areAdwallQuestsAvailable() ? *_featureQuestMap : _noFeatureQuests;
}

bool AdwallFactory::areAdwallQuestsAvailable() const {
  return _configProcessed && _featureQuestMap && !_featureQuestMap->empty();
}

const AdwallInitParams& AdwallFactory::_init() const {
  if (!_initData) throw std::logic_error("AdwallFactory: no start-up parameters");
  return *_initData;
}

std::shared_ptr<AdwallActionHandler> AdwallFactory::_handler() const {
  if (!_actionHandler) throw std::logic_error("AdwallFactory: no action handler");
  return _actionHandler;
}

std::string AdwallFactory::_globalUrl(std::string_view document) const {
  return ZarnConstants::XPROMO_GLOBAL_CONFIG_BASE_URL() + std::string(document);
}

std::string AdwallFactory::_localUrl(std::string_view document) const {
  // Throws std::logic_error until _load() has stored the parameters. With gameId 12 and clientId 3
  // the path after the base is "12/3/version.json".
  const AdwallInitParams& init = _init();
  return ZarnConstants::XPROMO_LOCAL_CONFIG_BASE_URL() + std::to_string(init.gameId) + "/" +
         std::to_string(init.clientId) + "/" + std::string(document);
}

}  // namespace zarn
