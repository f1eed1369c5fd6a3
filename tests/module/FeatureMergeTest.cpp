#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "src/zarn/models/adwall/AdwallFactory.h"
#include "support/RecordingHandler.h"

namespace zarn {

// Runs the factory's merge on prepared documents.
struct AdwallFactoryAccess {
  static void merge(AdwallFactory& factory, std::shared_ptr<AdwallActionHandler> handler,
                    AdwallInitParams init, std::optional<AdwallV2Global> global,
                    std::optional<AdwallV2Local> local) {
    factory._actionHandler = std::move(handler);
    factory._initData = std::move(init);
    factory.globalConfig = std::move(global);
    factory._localConfig = std::move(local);
    factory._processAdwallFeatureConfig();
  }
  static void mergeAgain(AdwallFactory& factory) { factory._processAdwallFeatureConfig(); }
  static bool processed(const AdwallFactory& factory) { return factory._configProcessed; }
};

namespace test {
namespace {

// Game 42 of client 7, build 100, in the US.
constexpr const char* kInit = R"({"gameId":42,"clientId":7,"build":100,"country":"US"})";

// Merges `global` and `local` (JSON texts; empty: no document) for the start-up `init`.
struct Merged {
  explicit Merged(const std::string& global, const std::string& local,
                  const std::string& init = kInit) {
    auto handler = std::make_shared<RecordingHandler>("h", log);
    AdwallFactoryAccess::merge(
        factory, handler, AdwallInitParams::fromJson(boost::json::parse(init)),
        global.empty() ? std::nullopt
                       : std::optional(AdwallV2Global::fromJson(boost::json::parse(global))),
        local.empty() ? std::nullopt
                      : std::optional(AdwallV2Local::fromJson(boost::json::parse(local))));
  }

  // "feature:questId" for every entry, in map and list order.
  std::vector<std::string> entries() const {
    std::vector<std::string> out;
    for (const auto& [feature, list] : factory.getFeatureQuestMap())
      for (const auto& entry : list) out.push_back(feature + ":" + entry.id);
    return out;
  }
  std::string nativeInfo() const {
    boost::json::object map;
    for (const auto& [game, info] : factory.getNativeInfo()) map.emplace(game, info.toJson());
    return boost::json::serialize(map);
  }

  AdwallFactory factory;
  std::shared_ptr<std::vector<std::string>> log = std::make_shared<std::vector<std::string>>();
};

// A global quest of client `cli` for game `gh`; `extra` adds members.
std::string quest(const std::string& id, int cli, int gh, const std::string& extra = "") {
  return "\"" + id + R"(":{"questId":")" + id + R"(","cli":)" + std::to_string(cli) + R"(,"gh":)" +
         std::to_string(gh) + (extra.empty() ? "" : "," + extra) + "}";
}

std::string global(const std::vector<std::string>& quests) {
  std::string out = R"({"configVersion":1,"quests":{)";
  for (std::size_t i = 0; i < quests.size(); ++i) out += (i ? "," : "") + quests[i];
  return out + "}}";
}

// Local settings of one entry; enabled unless `settings` says otherwise.
std::string entry(const std::string& id, const std::string& settings = R"("enabled":1)") {
  return "\"" + id + "\":{" + settings + "}";
}

// Features as (name, entries) pairs.
std::string local(const std::vector<std::pair<std::string, std::vector<std::string>>>& features) {
  std::string out = R"({"configVersion":1,"features":{)";
  for (std::size_t f = 0; f < features.size(); ++f) {
    out += (f ? "," : "") + ("\"" + features[f].first + R"(":{"quests":["ignored"],"contents":{)");
    const auto& entries = features[f].second;
    for (std::size_t i = 0; i < entries.size(); ++i) out += (i ? "," : "") + entries[i];
    out += "}}";
  }
  return out + "}}";
}

struct MergeCase {
  const char* name;
  std::string global;
  std::string local;
  std::string init = kInit;
  bool completes = true;
  std::vector<std::string> entries = {};
  std::string nativeInfo = "{}";
};

TEST(FeatureMergeTest, BuildsTheEntriesAndTheNativeGameMap) {
  const std::string oneQuest = global({quest("q1", 7, 12)});
  const std::string native12 =
      R"({"12":{"storeIdentifier":"","bundleIdentifier":"","sharingKey":""}})";
  const std::vector<MergeCase> cases = {
      {"no global document", "", local({{"default", {entry("q1")}}}), kInit, false},
      {"no local document", oneQuest, "", kInit, false},
      {"global without quests", global({}), local({{"default", {entry("q1")}}}), kInit, false},
      {"local without a default feature", oneQuest, local({{"home", {entry("q1")}}}), kInit, false},
      {"enabled exactly 1",
       global({quest("q0", 7, 10), quest("q1", 7, 11), quest("q2", 7, 12)}),
       local({{"default",
               {entry("q0", R"("enabled":0)"), entry("q1", R"("enabled":1)"),
                entry("q2", R"("enabled":2)")}}}),
       kInit,
       true,
       {"default:q1"},
       R"({"10":{"storeIdentifier":"","bundleIdentifier":"","sharingKey":""},)"
       R"("11":{"storeIdentifier":"","bundleIdentifier":"","sharingKey":""},)"
       R"("12":{"storeIdentifier":"","bundleIdentifier":"","sharingKey":""}})"},
      {"build at least minBuild",
       global({quest("q1", 7, 12), quest("q2", 7, 12)}),
       local({{"default",
               {entry("q1", R"("enabled":1,"minBuild":100)"),
                entry("q2", R"("enabled":1,"minBuild":101)")}}}),
       kInit,
       true,
       {"default:q1"},
       native12},
      {"country lower-cased against col",
       global({quest("lower", 7, 12, R"("col":["us"])"),
               quest("upper", 7, 12, R"("col":["GB","US"])"),
               quest("other", 7, 12, R"("col":["gb"])"), quest("anywhere", 7, 12, R"("col":[])")}),
       local({{"default", {entry("lower"), entry("upper"), entry("other"), entry("anywhere")}}}),
       kInit,
       true,
       {"default:lower", "default:upper", "default:anywhere"},
       native12},
      {"no country matches only an empty code",
       global({quest("us", 7, 12, R"("col":["us"])"), quest("blank", 7, 12, R"("col":[""])"),
               quest("anywhere", 7, 12)}),
       local({{"default", {entry("us"), entry("blank"), entry("anywhere")}}}),
       R"({"gameId":42,"clientId":7,"build":100})",
       true,
       {"default:blank", "default:anywhere"},
       native12},
      {"another client's quest is neither entry nor native game",
       global({quest("mine", 7, 12), quest("theirs", 8, 13)}),
       local({{"default", {entry("theirs"), entry("mine")}}}),
       kInit,
       true,
       {"default:mine"},
       native12},
      {"this game's own quest is no entry but a native game",
       global({quest("self", 7, 42, R"("pa":{"sharingKey":"group.42"})"), quest("q1", 7, 12)}),
       local({{"default", {entry("self"), entry("q1")}}}),
       kInit,
       true,
       {"default:q1"},
       R"({"42":{"storeIdentifier":"","bundleIdentifier":"","sharingKey":"group.42"},)"
       R"("12":{"storeIdentifier":"","bundleIdentifier":"","sharingKey":""}})"},
      {"first quest of this client names the native game",
       global({quest("a", 8, 12, R"("pa":{"appId":"theirs"})"),
               quest("b", 7, 12, R"("pa":{"appId":"id-b","appPkg":"pkg-b","sharingKey":"s-b"})"),
               quest("c", 7, 12, R"("pa":{"appId":"id-c"})"), quest("d", 7, -3)}),
       local({{"default", {entry("b")}}}),
       kInit,
       true,
       {"default:b"},
       R"({"12":{"storeIdentifier":"id-b","bundleIdentifier":"pkg-b","sharingKey":"s-b"},)"
       R"("-3":{"storeIdentifier":"","bundleIdentifier":"","sharingKey":""}})"},
      {"sorted by priority, features in document order, one quest in two features",
       global({quest("q1", 7, 12), quest("q3", 7, 12), quest("q5", 7, 12)}),
       local({{"home", {entry("q5", R"("enabled":1,"priority":5)")}},
              {"default",
               {entry("q5", R"("enabled":1,"priority":5)"),
                entry("q1", R"("enabled":1,"priority":1)"),
                entry("q3", R"("enabled":1,"priority":3)")}},
              {"empty", {entry("q1", R"("enabled":0)")}},
              {"shop", {entry("q3", R"("enabled":1,"priority":-1)"), entry("q1")}}}),
       kInit,
       true,
       {"home:q5", "default:q1", "default:q3", "default:q5", "shop:q3", "shop:q1"},
       native12},
      {"a key the global document lacks is skipped",
       oneQuest,
       local({{"default", {entry("missing"), entry("q1")}}}),
       kInit,
       true,
       {"default:q1"},
       native12},
      {"the entry's id is the quest's questId, not its key",
       R"({"configVersion":1,"quests":{"k1":{"questId":"shown-id","cli":7,"gh":12}}})",
       local({{"default", {entry("k1")}}}),
       kInit,
       true,
       {"default:shown-id"},
       native12},
      {"nothing passes: merged all the same",
       oneQuest,
       local({{"default", {entry("q1", R"("enabled":0)")}}}),
       kInit,
       true,
       {},
       native12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Merged m(c.global, c.local, c.init);
    EXPECT_EQ(AdwallFactoryAccess::processed(m.factory), c.completes);
    EXPECT_EQ(*m.log, c.completes ? std::vector<std::string>{"h onConfigLoaded"}
                                  : std::vector<std::string>{});
    EXPECT_EQ(m.factory.areAdwallQuestsAvailable(), !c.entries.empty());
    EXPECT_EQ(m.entries(), c.entries);
    EXPECT_EQ(m.nativeInfo(), c.completes ? c.nativeInfo : "{}");
  }
}

TEST(FeatureMergeTest, EntryCarriesTheQuestAndItsLocalSettings) {
  Merged m(global({quest("q1", 7, 12,
                         R"("qt":"installXGame","d":"Play","col":["US","Gb"],)"
                         R"("pa":{"mmpView":"v","appId":"a"},"rq":["r1"],"cr":{"icon":"i.png"})")}),
           local({{"default",
                   {entry("q1", R"("enabled":1,"priority":4,"minBuild":9,"re":"50",)"
                                R"("custom":{"k":"v"},"attribution":["x","y"])")}}}));
  ASSERT_TRUE(m.factory.areAdwallQuestsAvailable());
  const AdwallV2Config& e = m.factory.getFeatureQuestMap().find("default")->front();
  EXPECT_EQ(boost::json::serialize(e.toJson()),
            R"({"qt":"installXGame","id":"q1","d":"Play","gh":12,)"
            R"("pa":{"mmpView":"v","appId":"a"},"col":["us","gb"],"creatives":{"icon":"i.png"},)"
            R"("cl":7,"r":["r1"],"p":4,"enabled":1,"min_build":9,"re":"50",)"
            R"("custom":{"k":"v"},"attribution":["x","y"]})");
  // The stored global quest is lower-cased too, and `r` is the quest's own list.
  const AdwallV2GlobalQuests& q = *m.factory.globalConfig->quests.find("q1");
  EXPECT_EQ(q.col, (std::vector<std::string>{"us", "gb"}));
  EXPECT_EQ(e.r.get(), q.rq.get());

  // The merge completes once; later documents change nothing.
  m.factory.globalConfig = AdwallV2Global();
  AdwallFactoryAccess::mergeAgain(m.factory);
  EXPECT_EQ(m.entries(), std::vector<std::string>{"default:q1"});
  EXPECT_EQ(*m.log, std::vector<std::string>{"h onConfigLoaded"});
}

TEST(FeatureMergeTest, CountryListsOfEveryNamedQuestAreLowerCasedBeforeTheFilters) {
  // Each quest is named by the "default" entry given; only "passes" becomes an entry.
  struct Case {
    const char* quest;
    std::string globalExtra;
    std::string localSettings;
    std::vector<std::string> colAfter;
  };
  const std::vector<Case> cases = {
      {"passes", R"("col":["US"])", R"("enabled":1)", {"us"}},
      {"disabled", R"("col":["US","Gb"])", R"("enabled":0)", {"us", "gb"}},
      {"above the build", R"("col":["FR"])", R"("enabled":1,"minBuild":101)", {"fr"}},
      {"other client", R"("col":["DE"])", R"("enabled":1)", {"de"}},
      {"country not listed", R"("col":["GB"])", R"("enabled":1)", {"gb"}},
      {"named by no entry", R"("col":["ES"])", "", {"ES"}},
  };
  std::vector<std::string> quests;
  std::vector<std::string> entries;
  for (const auto& c : cases) {
    const int cli = std::string(c.quest) == "other client" ? 8 : 7;
    quests.push_back(quest(c.quest, cli, 12, c.globalExtra));
    if (!c.localSettings.empty()) entries.push_back(entry(c.quest, c.localSettings));
  }
  Merged m(global(quests), local({{"default", entries}}));
  EXPECT_EQ(m.entries(), std::vector<std::string>{"default:passes"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.quest);
    EXPECT_EQ(m.factory.globalConfig->quests.find(c.quest)->col, c.colAfter);
  }
}

}  // namespace
}  // namespace test
}  // namespace zarn
