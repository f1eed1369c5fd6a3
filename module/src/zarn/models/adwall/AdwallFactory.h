#pragma once

#include <tovane/Task.h>

#include <boost/json/object.hpp>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/zarn/data/AdwallInitParams.h"
#include "src/zarn/data/OrderedMap.h"
#include "src/zarn/models/adwall/AdwallActionHandler.h"
#include "src/zarn/models/adwall/data/adwallV2/AdwallV2Config.h"
#include "src/zarn/models/adwall/data/adwallV2/AdwallV2Global.h"
#include "src/zarn/models/adwall/data/adwallV2/AdwallV2GlobalQuests.h"
#include "src/zarn/models/adwall/data/adwallV2/AdwallV2Local.h"
#include "src/zarn/models/adwall/data/adwallV2/AdwallV2LocalQuests.h"
#include "src/zarn/models/adwall/data/adwallV2/AdwallV2NativeInfo.h"
#include "src/zarn/models/adwall/data/adwallV2/AdwallV2VersionConfig.h"

namespace zarn {

// Holds the running game's ad-wall configuration: loads the last accepted global and local
// configuration documents from their cache files, keeps them up to date from the
// configuration server, and merges them, once per run, into the ad-wall entries of each
// placement and the map of promoted games on the device.
//
// Refresh. Each "version.json" (global, and this game's local one) is fetched until one
// answer has parsed, and never again in the run. A configuration ("config.json") is
// downloaded when the server's version is strictly newer than the stored document's, kept
// only when its `configVersion` equals the server's version, and then cached byte for byte.
// A timer repeats the checks every CONFIGS_FETCH_INTERVAL seconds until the merge has
// completed, and does nothing after that. Failed or unreadable answers are dropped (a
// configuration that does not decode logs an "ERROR!!" debug line) and asked again at the
// next tick. Every document (cache file or answer) is decoded by parseDocument, so nesting
// up to kMaxDocumentDepth levels is read and deeper documents are refused.
//
// One instance per engine; everything runs on the engine's loop.
class AdwallFactory {
 public:
  // Placement name -> its entries, sorted by priority (`p`), smallest first; in the local
  // document's order of placements.
  using FeatureQuestMap = OrderedMap<std::vector<AdwallV2Config>>;
  // Promoted game id (decimal) -> its identifiers; in order of first appearance among the
  // global quests of this client.
  using NativeInfoMap = OrderedMap<AdwallV2NativeInfo>;

  static constexpr std::string_view kGlobalCacheFile = "adwallV2_global.json";
  static constexpr std::string_view kLocalCacheFile = "adwallV2_local.json";

  // The current engine's factory, created at first use.
  static AdwallFactory& instance();

  // Starts the factory for one "initialize" request (the whole request object) with the
  // router's new `handler`: waits for the handler's `load(request)`, reads the start-up
  // parameters (`initAdwall`) and both cache files and merges them, then starts the version
  // checks and a periodic timer. When the merge has completed before (an earlier request),
  // the handler is told `onConfigLoaded` once its `load` has finished, since the merge will
  // not run again. Never fails: a failure ends the start-up silently at that point (without
  // `initAdwall`, no local request and no timer are started).
  tovane::Task<> initialize(boost::json::object request,
                            std::shared_ptr<AdwallActionHandler> handler);

  // The download decision: downloads the global (local) "config.json" when the server's
  // version (-1 when negative) is strictly greater than the stored document's
  // `configVersion` (0 when there is none or it is negative). Requires a parsed version
  // document of that kind; throws std::bad_optional_access otherwise.
  void tryDownloadGlobalConfig();
  void tryDownloadLocalConfig();

  // The map of promoted games, empty until the merge has completed. The factory's own map.
  const NativeInfoMap& getNativeInfo() const;
  // The ad-wall entries of each placement; empty unless areAdwallQuestsAvailable(). The
  // factory's own map.
  const FeatureQuestMap& getFeatureQuestMap() const;
  // True once the merge has completed with at least one entry.
  bool areAdwallQuestsAvailable() const;

  // The stored global document (the last accepted download, or the cache file), if any.
  // Its quests' country lists are lower case once the merge has run.
  std::optional<AdwallV2Global> globalConfig;

 private:
  // Benchmarks and tests that run the merge on prepared documents define this to set the
  // merge's inputs; the engine has no such door.
  friend struct AdwallFactoryAccess;

  tovane::Task<> _load(const boost::json::object& request);
  void _syncWithServer();
  void _fetchGlobalConfigVersion();
  void _fetchLocalConfigVersion();
  void _handleGlobalConfigVersionResponse(const std::string& body);
  void _handleLocalConfigVersionResponse(const std::string& body);
  std::int64_t _getPrevGlobalConfigVersion() const;
  std::int64_t _getCurrGlobalConfigVersion() const;
  std::int64_t _getPrevLocalConfigVersion() const;
  std::int64_t _getCurrLocalConfigVersion() const;
  void _fetchGlobalConfig();
  void _fetchLocalConfig();
  void _downloadCompleteGlobalConfig(const std::string& body);
  void _downloadCompleteLocalConfig(const std::string& body);

  // The merge: runs to completion at most once, when both documents stand, the global one
  // has quests and the local one a "default" feature; then tells the handler
  // `onConfigLoaded`. Otherwise it changes nothing.
  void _processAdwallFeatureConfig();
  // One entry from a global quest and its local settings; nothing when `globalQuest` is
  // null.
  static std::optional<AdwallV2Config> _createAdwallV2Config(
      const AdwallV2GlobalQuests* globalQuest, const AdwallV2LocalQuests& localQuest);

  // Throw std::logic_error while unset.
  const AdwallInitParams& _init() const;
  std::shared_ptr<AdwallActionHandler> _handler() const;

  std::string _globalUrl(std::string_view document) const;
  std::string _localUrl(std::string_view document) const;

  std::shared_ptr<AdwallActionHandler> _actionHandler;
  std::optional<AdwallInitParams> _initData;
  std::optional<FeatureQuestMap> _featureQuestMap;
  std::optional<AdwallV2Local> _localConfig;
  std::optional<AdwallV2VersionConfig> _globalVersion;
  std::optional<AdwallV2VersionConfig> _localVersion;
  std::optional<NativeInfoMap> _nativeInfo;
  bool _configProcessed = false;

  // Handed out while the real maps are absent.
  FeatureQuestMap _noFeatureQuests;
  NativeInfoMap _noNativeInfo;
};

}  // namespace zarn
