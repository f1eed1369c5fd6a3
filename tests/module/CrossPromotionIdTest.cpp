#include <gtest/gtest.h>
#include <tovane/Console.h>

#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "src/zarn/models/adwallExternal/CrossGameEncoding.h"
#include "src/zarn/models/adwallExternal/ExternalAdwallActionHandler.h"
#include "support/GameRun.h"

namespace zarn::test {
namespace {

using Reply = GameRun::Reply;

// A vendor identifier the check accepts for the client ids 0, 1 and 2.
constexpr const char* kVendorId = "6F9619FF-8B86-D011-B42D-00C04FC964FF";
// Stands for the id the handler chose in expected lines.
constexpr const char* kChosen = "{id}";

bool isFreshUuid(const std::string& id) {
  static const std::regex form(
      "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  return std::regex_match(id, form) && id != "00000000-0000-0000-0000-000000000000";
}

// The lines of the id's choice, without the debug prefix; the native-call client's failure
// lines as they stand.
std::vector<std::string> choiceLines(const std::vector<std::string>& lines) {
  const std::string prefix = "DEBUG LOG kolvari.zarn: ";
  std::vector<std::string> out;
  for (const auto& line : lines) {
    if (line.rfind("Error!!", 0) == 0) out.push_back(line);
    if (line.rfind(prefix, 0) != 0) continue;
    const std::string text = line.substr(prefix.size());
    if (text.rfind("_setAllGamesData", 0) == 0 || text.rfind("_getXpromoId", 0) == 0)
      out.push_back(text);
  }
  return out;
}

// The lines of one record of six "v1" fields or more.
std::vector<std::string> fullRecord(bool candidate) {
  std::vector<std::string> lines = {"_setAllGamesData: Data array is not blank",
                                    "_setAllGamesData: Game data array is not blank",
                                    "_setAllGamesData: Game data vesion matches",
                                    "_setAllGamesData: Game data has sufficient fields"};
  if (candidate) lines.push_back("_setAllGamesData: Candidate for oldest ad id found");
  return lines;
}

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<std::string> asked(const std::string& answerText) {
  return {"_getXpromoId: Fetched xpromoId: " + answerText,
          std::string("_getXpromoId: Accepted xpromoId: ") + kChosen};
}

const std::vector<std::string> kBlank = {"_setAllGamesData: All games data is blank!"};

struct IdCase {
  const char* name;
  std::optional<std::string> text;
  // The state file the game starts from; none: a fresh install.
  std::optional<std::string> state = std::nullopt;
  Reply advertiser = Reply::with(nullptr);
  std::int64_t clientId = 1;
  // The id afterwards; kChosen: a fresh version 4 UUID.
  std::string id = kChosen;
  // The All-games map afterwards, as the All-games string.
  std::string games = "";
  std::vector<std::string> lines = {};
  // Whether "getAdvertiserId" was asked (with args "{}").
  bool asksBridge = false;
};

TEST(CrossPromotionIdTest, SetAllGamesDataStoresRecordsAndSettlesTheId) {
  const std::string twoRecords = "9:v1:45:300:880:idB_5:v1:10:200:990:idC_";
  const std::string held = R"({"id":"idHeld","agd":{"7":["7","v1","1","2","3","idX"]}})";
  const std::vector<IdCase> cases = {
      {.name = "the smallest first-start time gives the id",
       .text = twoRecords,
       .id = "idC",
       .games = twoRecords,
       .lines = fullRecord(true) + fullRecord(true)},
      {.name = "record order does not change the choice",
       .text = "5:v1:10:200:990:idC_9:v1:45:300:880:idB_",
       .id = "idC",
       .games = "5:v1:10:200:990:idC_9:v1:45:300:880:idB_",
       .lines = fullRecord(true) + fullRecord(false)},
      {.name = "the first of two equal times wins",
       .text = "9:v1:45:300:880:idB_5:v1:10:300:990:idC_",
       .id = "idB",
       .games = "9:v1:45:300:880:idB_5:v1:10:300:990:idC_",
       .lines = fullRecord(true) + fullRecord(false)},
      {.name = "v2 and short v1 records are stored but never give the id",
       .text = "9:v2:45:100:880:idB_8:v1:45:100_",
       .advertiser = Reply::with(kVendorId),
       .id = kVendorId,
       .games = "9:v2:45:100:880:idB_8:v1:45:100_",
       .lines = std::vector<std::string>{"_setAllGamesData: Data array is not blank",
                                         "_setAllGamesData: Game data array is not blank",
                                         "_setAllGamesData: Data array is not blank",
                                         "_setAllGamesData: Game data array is not blank",
                                         "_setAllGamesData: Game data vesion matches"} +
                asked(kVendorId),
       .asksBridge = true},
      {.name = "a record without a colon is skipped and not stored",
       .text = "9__5:v1:10:200:990:idC_",
       .id = "idC",
       .games = "5:v1:10:200:990:idC_",
       .lines = std::vector<std::string>{"_setAllGamesData: Data array is not blank"} +
                fullRecord(true)},
      {.name = "this game's own record competes like any other",
       .text = "42:v1:100:50:60:idOwn_5:v1:10:200:990:idC_",
       .id = "idOwn",
       .games = "42:v1:100:50:60:idOwn_5:v1:10:200:990:idC_",
       .lines = fullRecord(true) + fullRecord(false)},
      {.name = "a first-start time that is no integer counts as 0",
       .text = "9:v1:45:soon:880:idB_5:v1:10:200:990:idC_",
       .id = "idB",
       .games = "9:v1:45:soon:880:idB_5:v1:10:200:990:idC_",
       .lines = fullRecord(true) + fullRecord(false)},
      {.name = "only a negative time displaces a time of 0",
       .text = "9:v1:45:soon:880:idB_5:v1:10:-1:990:idC_",
       .id = "idC",
       .games = "9:v1:45:soon:880:idB_5:v1:10:-1:990:idC_",
       .lines = fullRecord(true) + fullRecord(true)},
      {.name = "an empty oldest id asks the bridge although another record has one",
       .text = "9:v1:45:100:880:_5:v1:10:200:990:idC_",
       .advertiser = Reply::with(kVendorId),
       .id = kVendorId,
       .games = "9:v1:45:100:880:_5:v1:10:200:990:idC_",
       .lines = fullRecord(true) + fullRecord(false) + asked(kVendorId),
       .asksBridge = true},
      {.name = "an id already held is kept and the records are still stored",
       .text = twoRecords,
       .state = held,
       .id = "idHeld",
       .games = "7:v1:1:2:3:idX_" + twoRecords,
       .lines = fullRecord(true) + fullRecord(true)},
      {.name = "a blank text with an id held writes only the blank line",
       .text = "",
       .state = held,
       .id = "idHeld",
       .games = "7:v1:1:2:3:idX_",
       .lines = kBlank},
      {.name = "no text with an id held writes only the blank line",
       .text = std::nullopt,
       .state = held,
       .id = "idHeld",
       .games = "7:v1:1:2:3:idX_",
       .lines = kBlank},
      {.name = "a blank text without an id asks the bridge before its line",
       .text = "",
       .advertiser = Reply::with(kVendorId),
       .id = kVendorId,
       .lines = asked(kVendorId) + kBlank,
       .asksBridge = true},
      {.name = "client id 0 accepts the vendor identifier",
       .text = "",
       .advertiser = Reply::with(kVendorId),
       .clientId = 0,
       .id = kVendorId,
       .lines = asked(kVendorId) + kBlank,
       .asksBridge = true},
      {.name = "client id 2 accepts the vendor identifier",
       .text = "",
       .advertiser = Reply::with(kVendorId),
       .clientId = 2,
       .id = kVendorId,
       .lines = asked(kVendorId) + kBlank,
       .asksBridge = true},
  };
  const std::vector<std::pair<const char*, std::int64_t>> otherClients = {
      {"client id 3 replaces a well-formed answer", 3},
      {"client id -1 replaces a well-formed answer", -1},
      {"client id 7 replaces a well-formed answer", 7}};
  std::vector<IdCase> all = cases;
  for (const auto& [name, client] : otherClients) {
    all.push_back({.name = name,
                   .text = "",
                   .advertiser = Reply::with(kVendorId),
                   .clientId = client,
                   .lines = asked(kVendorId) + kBlank,
                   .asksBridge = true});
  }
  const std::vector<std::pair<Reply, std::string>> refused = {
      {Reply::with("00000000-0000-0000-0000-000000000000"), "00000000-0000-0000-0000-000000000000"},
      {Reply::with("6F9619FF8B86D011B42D00C04FC964FF"), "6F9619FF8B86D011B42D00C04FC964FF"},
      {Reply::with("6F9619FF-8B86-D011-B42D-00C04FC964_F"), "6F9619FF-8B86-D011-B42D-00C04FC964_F"},
      {Reply::with(nullptr), "null"},
      {Reply::with(5), "5"},
  };
  for (const auto& [reply, text] : refused) {
    all.push_back({.name = "a refused answer gives a fresh UUID",
                   .text = "",
                   .advertiser = reply,
                   .lines = asked(text) + kBlank,
                   .asksBridge = true});
  }
  all.push_back(
      {.name = "a failed call gives a fresh UUID",
       .text = "",
       .advertiser = Reply::failure(),
       .lines = std::vector<std::string>{"Error!! ZarnChannelProvider: Failed to get info: "
                                         "adwall 'refused'."} +
                asked("null") + kBlank,
       .asksBridge = true});

  for (const auto& c : all) {
    SCOPED_TRACE(c.name);
    UnreachableConfigHost noServer;
    GameRun run({.clientId = c.clientId});
    if (c.state) run.writeDocument(std::string(AdwallExternalPlayerData::kStateFile), *c.state);
    run.answer("getAdvertiserId", c.advertiser);
    run.initialize();
    tovane::ConsoleCapture console;
    run.harness().await<void>([text = c.text] { return currentHandler().setAllGamesData(text); });

    std::string id;
    std::string games;
    run.withHandler([&](ExternalAdwallActionHandler& handler) {
      id = handler.playerData()->id;
      games = CrossGameEncoding::encodeAllGames(handler.playerData()->agd);
    });
    if (c.id == kChosen) {
      EXPECT_TRUE(isFreshUuid(id)) << id;
    } else {
      EXPECT_EQ(id, c.id);
    }
    EXPECT_EQ(games, c.games);
    std::vector<std::string> expected = c.lines;
    for (auto& line : expected) {
      if (const auto at = line.find(kChosen); at != std::string::npos)
        line.replace(at, std::string(kChosen).size(), id);
    }
    EXPECT_EQ(choiceLines(console.lines()), expected);
    std::vector<std::string> advertiserCalls;
    for (const auto& call : run.calls()) {
      if (call.method == "getAdvertiserId") advertiserCalls.push_back(call.args);
    }
    EXPECT_EQ(advertiserCalls,
              c.asksBridge ? std::vector<std::string>{"{}"} : std::vector<std::string>{});
  }
}

TEST(CrossPromotionIdTest, TheFirstIdChosenStaysWhenTwoRepliesWaitForTheBridge) {
  // Either road that asks the bridge (a blank text, or records without a usable id) may be
  // the one that answers second.
  const std::vector<std::pair<std::string, std::string>> orders = {{"", "9:v2:45:100:880:idB_"},
                                                                   {"9:v2:45:100:880:idB_", ""}};
  for (const auto& [first, second] : orders) {
    SCOPED_TRACE("first: " + first);
    UnreachableConfigHost noServer;
    GameRun run;
    run.answer("getAdvertiserId", Reply::held());
    run.initialize();
    run.harness().sync([first = first, second = second] {
      auto& handler = currentHandler();
      tovane::spawn(handler.setAllGamesData(first));
      tovane::spawn(handler.setAllGamesData(second));
    });
    run.waitFor("getAdvertiserId", 2);
    ASSERT_TRUE(run.release("getAdvertiserId", kVendorId));
    ASSERT_TRUE(run.release("getAdvertiserId", "0E984725-C51C-4BF4-9960-E1C80E27ABA0"));
    std::string id;
    run.withHandler([&](ExternalAdwallActionHandler& handler) { id = handler.playerData()->id; });
    EXPECT_EQ(id, kVendorId);
  }
}

TEST(CrossPromotionIdTest, WithoutAPlayerRecordNothingChangesAndNothingIsAsked) {
  UnreachableConfigHost noServer;
  GameRun run;
  run.writeDocument(std::string(AdwallExternalPlayerData::kStateFile), "{}");
  // The documents directory cannot be found at start: no player record.
  run.harness().failDocumentsLookup(true);
  run.initialize();
  run.harness().failDocumentsLookup(false);
  EXPECT_THROW(run.harness().await<void>([] {
    return currentHandler().setAllGamesData(std::string("9:v1:45:300:880:idB_"));
  }),
               std::logic_error);
  EXPECT_EQ(run.count("getAdvertiserId"), 0u);
}

}  // namespace
}  // namespace zarn::test
