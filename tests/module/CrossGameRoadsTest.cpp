#include <gtest/gtest.h>
#include <tovane/Console.h>

#include <algorithm>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "src/zarn/ZarnUtils.h"
#include "src/zarn/models/adwall/AdwallFactory.h"
#include "src/zarn/models/adwallExternal/ExternalAdwallActionHandler.h"
#include "support/ConfigServer.h"
#include "support/CrossPromoDocuments.h"
#include "support/GameRun.h"
#include "support/TempDir.h"

namespace zarn::test {
namespace {

using Reply = GameRun::Reply;
namespace fs = std::filesystem;

const std::string kStateFile(AdwallExternalPlayerData::kStateFile);
// Vendor identifiers the check accepts for client 1.
constexpr const char* kVendorA = "6F9619FF-8B86-D011-B42D-00C04FC964FF";
constexpr const char* kVendorB = "0E984725-C51C-4BF4-9960-E1C80E27ABA0";

std::int64_t now(GameRun& game) {
  std::int64_t t = 0;
  game.harness().sync([&] { t = ZarnUtils::getCurrentTimestamp(); });
  return t;
}

// The player record of the game's handler.
AdwallExternalPlayerData player(GameRun& game) {
  std::optional<AdwallExternalPlayerData> record;
  game.withHandler([&](ExternalAdwallActionHandler& handler) { record = handler.playerData(); });
  if (!record) throw std::logic_error("no player record");
  return *record;
}

// The share time in this game's own record of an All-games string ("<id>:v1:<build>:<ct>:").
std::int64_t shareTime(const std::string& shareArgs, const std::string& ownRecordHead) {
  const std::string games(boost::json::parse(shareArgs).at("allGamesData").as_string());
  const auto at = games.find(ownRecordHead);
  if (at == std::string::npos) throw std::logic_error("no record " + ownRecordHead);
  return std::stoll(games.substr(at + ownRecordHead.size()));
}

// Game A's host data with game B's entry at `status`.
std::string featuresOfA(std::int64_t status, const std::string& id) {
  return R"({"featureMap":{"default":[{"d":"Game B","gh":12,"re":"100 coins",)"
         R"("creatives":{"icon":"b.png"},"custom":{"tag":"new"},"status":)" +
         std::to_string(status) + R"(}]},"xpromoId":")" + id + R"("})";
}

GameRun::Setup gameA(fs::path documents = {}) {
  return {.gameId = crosspromo::kGameA,
          .clientId = crosspromo::kClient,
          .build = crosspromo::kBuildA,
          .documentsDir = std::move(documents)};
}

GameRun::Setup gameB() {
  return {
      .gameId = crosspromo::kGameB, .clientId = crosspromo::kClient, .build = crosspromo::kBuildB};
}

bool isFreshUuid(const std::string& id) {
  static const std::regex form(
      "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  return std::regex_match(id, form);
}

TEST(CrossGameRoadsTest, FreshInstallFromDownloadToFirstShare) {
  struct Case {
    const char* name;
    Reply advertiser;
    // The id expected; empty: a fresh version 4 UUID.
    std::string id;
  };
  const std::vector<Case> cases = {
      {"the vendor identifier becomes the id", Reply::with(kVendorA), kVendorA},
      {"an answer the check refuses gives a fresh UUID",
       Reply::with("00000000-0000-0000-0000-000000000000"), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ConfigServer cs;
    crosspromo::serve(cs);
    GameRun a(gameA());
    a.answer("getAdvertiserId", c.advertiser);
    const std::int64_t installed = now(a);
    a.initialize();

    // Configuration downloaded, stored and merged; then the shared data is asked for.
    EXPECT_EQ(a.waitFor("fetchDeviceData"),
              R"({"nativeInfo":{"12":{"storeIdentifier":"store-b","bundleIdentifier":"gameb",)"
              R"("sharingKey":"group.kolvari"},"42":{"storeIdentifier":"store-a",)"
              R"("bundleIdentifier":"gamea","sharingKey":"group.kolvari"}}})");
    EXPECT_EQ(cs.server.count(ConfigServer::globalPath("staging", "config.json")), 1u);
    EXPECT_EQ(cs.server.count(ConfigServer::localPath("staging", 42, 1, "config.json")), 1u);
    a.harness().settle();
    EXPECT_EQ(a.readDocument(std::string(AdwallFactory::kGlobalCacheFile)),
              crosspromo::globalDocument());
    EXPECT_EQ(a.readDocument(std::string(AdwallFactory::kLocalCacheFile)),
              crosspromo::localDocument(crosspromo::kGameA));
    // Nothing reaches the host or the state file before the shared data.
    EXPECT_EQ(a.methodsSince(0), std::vector<std::string>{"fetchDeviceData"});
    EXPECT_FALSE(a.stateFile().has_value());

    // The bridge answers from an empty shared store.
    a.processSharedData(emptySharedReply());
    const std::string features = a.waitFor("onInitialized");
    a.harness().settle();
    const AdwallExternalPlayerData record = player(a);
    if (c.id.empty()) {
      EXPECT_TRUE(isFreshUuid(record.id)) << record.id;
    } else {
      EXPECT_EQ(record.id, c.id);
    }
    EXPECT_EQ(features, featuresOfA(0, record.id));
    EXPECT_EQ(a.methodsSince(0), (std::vector<std::string>{"fetchDeviceData", "getAdvertiserId",
                                                           "isAppInstalled", "onInitialized"}));
    // Written at that update: the id, the creation time, and the own quest completed before
    // any start.
    EXPECT_GE(record.ct, installed);
    EXPECT_LE(record.ct, now(a));
    EXPECT_EQ(a.stateFile(), R"({"id":")" + record.id + R"(","ct":)" + std::to_string(record.ct) +
                                 R"(,"lu":0,"lp":"","prg":{"qA":{"id":"qA","status":4,)"
                                 R"("params":null}},"agd":{}})");

    // The first pause shares this game's progress and its own All-games record.
    a.request(R"("action":"appPause")");
    const std::string share = a.waitFor("shareDataBetweenGames");
    const std::string head = "42:v1:100:" + std::to_string(record.ct) + ":";
    EXPECT_EQ(share, R"({"crossGameProgress":"qA~4~^","allGamesData":")" + head +
                         std::to_string(shareTime(share, head)) + ":" + record.id +
                         R"(_","sharingKey":"group.kolvari"})");
  }
}

struct TwoGames {
  std::string idA;
  // B's Share payload after it completed A's quest.
  std::string shareOfB;
};

// Game A and game B of one device, with the test carrying each Share payload into the other
// game's "processSharedData" as the shared store would; A's state lives in `documentsA`.
// Plays A's quest for B from the click to the claim.
TwoGames playUntilClaimed(const fs::path& documentsA) {
  TwoGames result;
  GameRun a(gameA(documentsA));
  a.answer("getAdvertiserId", Reply::with(kVendorA));
  a.initialize();
  a.waitFor("fetchDeviceData");
  a.processSharedData(emptySharedReply());
  EXPECT_EQ(a.waitFor("onInitialized"), featuresOfA(0, kVendorA));
  result.idA = player(a).id;

  // A: a click on B's entry starts the quest, then opens the enriched click link, then
  // sends the host its data.
  std::size_t from = a.calls().size();
  a.request(R"("action":"clickHandle","id":12,"placement":"home")");
  EXPECT_EQ(a.waitFor("onDataUpdate"), featuresOfA(1, kVendorA));
  EXPECT_EQ(a.methodsSince(from),
            (std::vector<std::string>{"openUrl", "isAppInstalled", "onDataUpdate"}));
  EXPECT_EQ(a.waitFor("openUrl"), "https://track.example/click?game=a42&at=home");

  a.request(R"("action":"appPause")");
  const std::string shareOfA = a.waitFor("shareDataBetweenGames");
  const std::int64_t ctA = player(a).ct;
  const std::string headA = "42:v1:100:" + std::to_string(ctA) + ":";
  const std::int64_t sharedA = shareTime(shareOfA, headA);
  EXPECT_EQ(shareOfA, R"({"crossGameProgress":"qA~4~^qB~1~42~home^","allGamesData":")" + headA +
                          std::to_string(sharedA) + ":" + kVendorA +
                          R"(_","sharingKey":"group.kolvari"})");

  {
    // B starts after A: it takes A's id without asking the device, and completes its own
    // quest from A's start.
    GameRun b(gameB());
    b.answer("getAdvertiserId", Reply::with(kVendorB));
    b.initialize();
    b.waitFor("fetchDeviceData");
    b.processSharedData(sharedReplyFrom(shareOfA, crosspromo::kGameA, sharedA));
    EXPECT_EQ(b.waitFor("onInitialized"),
              R"({"featureMap":{"default":[{"d":"Game A","gh":42,"re":"50 gems",)"
              R"("creatives":{"icon":"a.png"},"custom":{},"status":4}]},"xpromoId":")" +
                  std::string(kVendorA) + R"("})");
    EXPECT_EQ(b.count("getAdvertiserId"), 0u);
    EXPECT_EQ(b.count("completeNotify"), 0u);

    b.request(R"("action":"appPause")");
    result.shareOfB = b.waitFor("shareDataBetweenGames");
    const std::string headB = "12:v1:200:" + std::to_string(player(b).ct) + ":";
    EXPECT_EQ(result.shareOfB, R"({"crossGameProgress":"qA~4~^qB~2~42~home^","allGamesData":")" +
                                   headA + std::to_string(sharedA) + ":" + kVendorA + "_" + headB +
                                   std::to_string(shareTime(result.shareOfB, headB)) + ":" +
                                   kVendorA + R"(_","sharingKey":"group.kolvari"})");
  }

  // A, back in front, merges B's completion: one client update, then one Completion notice
  // for game B at the placement "default"; the reply's own update follows.
  a.request(R"("action":"appResume")");
  a.waitFor("fetchDeviceData", 2);
  from = a.calls().size();
  a.processSharedData(sharedReplyFrom(result.shareOfB, crosspromo::kGameB, 1));
  EXPECT_EQ(a.waitFor("completeNotify"), R"({"gameId":12,"placement":"default"})");
  a.harness().settle();
  EXPECT_EQ(a.methodsSince(from),
            (std::vector<std::string>{"isAppInstalled", "isAppInstalled", "onDataUpdate",
                                      "onDataUpdate", "completeNotify"}));
  EXPECT_EQ(a.waitFor("onDataUpdate", 2), featuresOfA(2, kVendorA));
  EXPECT_EQ(a.waitFor("onDataUpdate", 3), featuresOfA(2, kVendorA));

  // The host claims the reward: the quest is claimed and the next data shows it.
  a.request(R"("action":"acknowledgeClaim","id":12,"placement":"home")");
  EXPECT_EQ(a.waitFor("onDataUpdate", 4), featuresOfA(3, kVendorA));
  EXPECT_EQ(a.count("completeNotify"), 1u);
  a.harness().settle();
  return result;
}

TEST(CrossGameRoadsTest, TwoGamesCarryAQuestFromStartToClaim) {
  ConfigServer cs;
  crosspromo::serve(cs);
  TempDir documentsA;
  EXPECT_EQ(playUntilClaimed(documentsA.path()).idA, kVendorA);
}

TEST(CrossGameRoadsTest, ARestartShowsTheSameStatusesAndId) {
  ConfigServer cs;
  crosspromo::serve(cs);
  TempDir documentsA;
  const TwoGames played = playUntilClaimed(documentsA.path());
  const std::string globalConfig = ConfigServer::globalPath("staging", "config.json");
  const std::string localConfig = ConfigServer::localPath("staging", 42, 1, "config.json");
  const std::size_t downloads = cs.server.count(globalConfig) + cs.server.count(localConfig);

  // A new engine on A's documents directory: the stored configuration is merged at once and
  // the stored player record answers.
  GameRun a(gameA(documentsA.path()));
  a.answer("getAdvertiserId", Reply::with(kVendorB));
  a.initialize();
  a.waitFor("fetchDeviceData");
  a.processSharedData(sharedReplyFrom(played.shareOfB, crosspromo::kGameB, 1));
  EXPECT_EQ(a.waitFor("onInitialized"), featuresOfA(3, played.idA));
  a.harness().settle();
  EXPECT_EQ(a.count("getAdvertiserId"), 0u);
  EXPECT_EQ(a.count("completeNotify"), 0u);
  // The stored documents are current: nothing is downloaded again.
  EXPECT_TRUE(cs.server.waitForCount(ConfigServer::localPath("staging", 42, 1, "version.json"), 2));
  a.harness().settle();
  EXPECT_EQ(cs.server.count(globalConfig) + cs.server.count(localConfig), downloads);
}

// The names and modification times of the files in `dir`.
std::set<std::pair<std::string, fs::file_time_type>> filesOf(const fs::path& dir) {
  std::set<std::pair<std::string, fs::file_time_type>> out;
  for (const auto& entry : fs::directory_iterator(dir))
    out.emplace(entry.path().filename().string(), entry.last_write_time());
  return out;
}

// A state file that cannot be read is moved aside whole, and the game runs as on a fresh
// install: the host gets its data and the next saves write a new state file, which a second
// start-up in the same run reads.
TEST(CrossGameRoadsTest, AStateFileThatCannotBeReadIsSetAsideAndTheGameRuns) {
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"broken JSON", R"({"id":"x","prg":{)"},
      {"a wrong type", R"({"id":"x","ct":"soon"})"},
      {"not an object", R"([{"id":"x"}])"},
      {"not UTF-8", "{\"id\":\"\xff\"}"},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    UnreachableConfigHost noServer;
    GameRun a(gameA());
    crosspromo::store(a);
    a.writeDocument(kStateFile, bytes);
    a.initialize();
    a.processSharedData(emptySharedReply());
    a.request(R"("action":"clickHandle","id":12,"placement":"home")");
    a.request(R"("action":"appPause")");
    // A second start-up in the same run reads the new file.
    a.initialize();
    a.request(R"("action":"appPause")");
    a.harness().settle();

    std::vector<std::string> aside;
    for (const auto& [file, time] : filesOf(a.documentsDir())) {
      if (file.starts_with("tovane-" + std::string(kStateFile) + ".unreadable-"))
        aside.push_back(file);
    }
    ASSERT_EQ(aside.size(), 1u);
    std::ifstream kept(a.documentsDir() / aside[0], std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), bytes);
    const auto state = a.stateFile();
    ASSERT_TRUE(state);
    EXPECT_NE(state->find(R"("qB":{"id":"qB","status":1,"params":["42","home"]})"),
              std::string::npos)
        << *state;
    EXPECT_EQ(a.count("fetchDeviceData"), 2u);
    EXPECT_EQ(a.count("onInitialized"), 1u);
  }
}

TEST(CrossGameRoadsTest, HostileSharedDataLeavesAWorkingGame) {
  std::string separators;
  while (separators.size() < 10 * 1024 * 1024) separators += "~^_:%";
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += '[';
  struct Case {
    const char* name;
    std::string params;
    // The cross-promotion id afterwards: "" when the reply could not be read.
    std::string id;
  };
  const auto reply = [](const std::string& games, const std::string& progress) {
    boost::json::object r;
    r["allGamesData"] = games;
    r["crossGameProgress"] = progress;
    return boost::json::serialize(r);
  };
  const std::vector<Case> cases = {
      {"every separator everywhere, 10 MiB", reply(separators, separators), kVendorA},
      {"escapes that are not UTF-8", reply("9:v1:1:2:3:%FF_", "qB~%FF%FE~%C3^qA~1~%E2%82^"), "%FF"},
      {"a reply nested too deep", deep, ""},
      {"not JSON", "\x01garbage", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UnreachableConfigHost noServer;
    GameRun a({.gameId = crosspromo::kGameA, .clientId = crosspromo::kClient, .env = "prod"});
    crosspromo::store(a);
    a.answer("getAdvertiserId", Reply::with(kVendorA));
    a.initialize();
    a.waitFor("fetchDeviceData");
    boost::json::object request;
    request["route"] = "zarn";
    request["controller"] = "adwall";
    request["action"] = "processSharedData";
    request["params"] = c.params;
    a.harness().request(boost::json::serialize(request));
    // The shared data counts as fetched and the host gets its data; the game goes on.
    a.waitFor("onInitialized");
    a.request(R"("action":"appPause")");
    a.waitFor("shareDataBetweenGames");
    EXPECT_EQ(player(a).id, c.id);
  }
}

}  // namespace
}  // namespace zarn::test
