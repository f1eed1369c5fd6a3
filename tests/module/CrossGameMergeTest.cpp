#include <gtest/gtest.h>
#include <tovane/Console.h>

#include <optional>
#include <string>
#include <vector>

#include "src/zarn/ZarnUtils.h"
#include "src/zarn/models/adwallExternal/CrossGameEncoding.h"
#include "src/zarn/models/adwallExternal/ExternalAdwallActionHandler.h"
#include "support/CrossPromoDocuments.h"
#include "support/GameRun.h"

namespace zarn::test {
namespace {

const std::string kStateFile(AdwallExternalPlayerData::kStateFile);
const std::string kPrefix = "DEBUG LOG kolvari.zarn: ";

// Game A (42) of the cross-promotion, its configuration stored and merged at start-up, from
// the state file `state` (none: a fresh install). With a player record the shared data is
// asked for.
struct GameA {
  // `unreachable`: the documents directory cannot be found at start, so no player record.
  explicit GameA(const std::optional<std::string>& state, bool loads = true,
                 bool unreachable = false) {
    crosspromo::store(run);
    if (state) run.writeDocument(kStateFile, *state);
    run.harness().failDocumentsLookup(unreachable);
    run.initialize();
    run.harness().failDocumentsLookup(false);
    if (loads) run.waitFor("fetchDeviceData");
  }

  UnreachableConfigHost noServer;
  GameRun run;
};

// Debug lines that start with one of `operations`, without the prefix.
std::vector<std::string> linesOf(const std::vector<std::string>& lines,
                                 const std::vector<std::string>& operations) {
  std::vector<std::string> out;
  for (const auto& line : lines) {
    if (line.rfind(kPrefix, 0) != 0) continue;
    const std::string text = line.substr(kPrefix.size());
    for (const auto& operation : operations) {
      if (text.rfind(operation, 0) == 0) out.push_back(text);
    }
  }
  return out;
}

std::string statusLine(const std::string& check, const std::string& quest, const std::string& key,
                       std::int64_t status) {
  return "_updateQuestStatus: " + check + " questId=" + quest + " " + key + "=" +
         std::to_string(status);
}
std::string inSync(const std::string& quest, std::int64_t r) {
  return statusLine("client and server in sync", quest, "status", r);
}
std::string alreadyClaimed(const std::string& quest, std::int64_t r) {
  return statusLine("client already in claimed state", quest, "server", r);
}
// The completion of game B's quest "qB", started in this game.
const std::string kCompleting =
    "_updateQuestStatus: client completing quest for questId=qB gameId =12 server=2";

enum class Params { local, remote };

struct MergeCase {
  // "qX": no definition; "qV": another quest type; "qB": "installXGame" promoting game B;
  // "qA": "installXGame" promoting this game.
  const char* quest;
  // The local entry's status; none: no entry. Its params are ["42","home"]: started here.
  std::optional<std::int64_t> local;
  // The remote entry's status; its params are ["77","shop"].
  std::int64_t remote;
  // The entry in `prg` afterwards.
  std::int64_t status;
  Params params;
  // The lines of the status updates the merge requests.
  std::vector<std::string> updates = {};
  // A client update and then the Completion notice follow.
  bool notice = false;
};

// Every row of the merge rules, each remote status (0 to 4 and one outside) and the local
// statuses that make a difference.
const std::vector<MergeCase> kMergeTable = {
    // Row 1: no definition: the remote entry replaces whatever is there.
    {"qX", std::nullopt, 0, 0, Params::remote},
    {"qX", 3, 0, 0, Params::remote},
    {"qX", std::nullopt, 1, 1, Params::remote},
    {"qX", 2, 2, 2, Params::remote},
    {"qX", 0, 3, 3, Params::remote},
    {"qX", std::nullopt, 4, 4, Params::remote},
    {"qX", 4, 7, 7, Params::remote},
    // Row 2: another quest type, no local entry: taken over.
    {"qV", std::nullopt, 0, 0, Params::remote},
    {"qV", std::nullopt, 1, 1, Params::remote},
    {"qV", std::nullopt, 2, 2, Params::remote},
    {"qV", std::nullopt, 3, 3, Params::remote},
    {"qV", std::nullopt, 4, 4, Params::remote},
    {"qV", std::nullopt, 7, 7, Params::remote},
    // Row 3: another quest type with a local entry: nothing changes.
    {"qV", 1, 0, 1, Params::local},
    {"qV", 2, 1, 2, Params::local},
    {"qV", 2, 2, 2, Params::local},
    {"qV", 4, 3, 4, Params::local},
    {"qV", 0, 4, 0, Params::local},
    {"qV", 1, 7, 1, Params::local},
    // Row 4: promotes another game, equal statuses: the remote entry replaces the local one.
    {"qB", 0, 0, 0, Params::remote},
    {"qB", 1, 1, 1, Params::remote},
    {"qB", 2, 2, 2, Params::remote},
    {"qB", 3, 3, 3, Params::remote},
    {"qB", 4, 4, 4, Params::remote},
    {"qB", 7, 7, 7, Params::remote},
    // Row 5: promotes another game, no local entry: taken over, no notice.
    {"qB", std::nullopt, 0, 0, Params::remote},
    {"qB", std::nullopt, 1, 1, Params::remote},
    {"qB", std::nullopt, 2, 2, Params::remote},
    {"qB", std::nullopt, 3, 3, Params::remote},
    {"qB", std::nullopt, 4, 4, Params::remote},
    {"qB", std::nullopt, 7, 7, Params::remote},
    // Row 6: promotes another game, different statuses.
    {"qB", 1, 0, 1, Params::local},
    {"qB", 3, 0, 3, Params::local},
    {"qB", 0, 1, 1, Params::remote},
    {"qB", 2, 1, 2, Params::local},
    {"qB", 4, 1, 4, Params::local},
    {"qB", 0, 2, 2, Params::local, {kCompleting}, true},
    {"qB", 1, 2, 2, Params::local, {kCompleting}, true},
    {"qB", 3, 2, 3, Params::local},
    {"qB", 4, 2, 4, Params::local},
    {"qB", 7, 2, 7, Params::local},
    {"qB", 1, 3, 3, Params::remote},
    {"qB", 2, 3, 3, Params::remote},
    {"qB", 1, 4, 2, Params::local, {kCompleting}, true},
    {"qB", 0, 4, 4, Params::local},
    {"qB", 2, 4, 2, Params::local},
    {"qB", 3, 4, 3, Params::local},
    {"qB", 1, 7, 1, Params::local},
    // Row 7: promotes this game, equal statuses: nothing changes.
    {"qA", 0, 0, 0, Params::local},
    {"qA", 1, 1, 1, Params::local},
    {"qA", 2, 2, 2, Params::local},
    {"qA", 3, 3, 3, Params::local},
    {"qA", 4, 4, 4, Params::local},
    {"qA", 7, 7, 7, Params::local},
    // Row 8: promotes this game, no local entry: taken over; a start completes, nobody's
    // start completes before start.
    {"qA", std::nullopt, 0, 4, Params::remote, {inSync("qA", 4)}},
    {"qA", std::nullopt, 1, 2, Params::remote, {inSync("qA", 2)}},
    {"qA", std::nullopt, 2, 2, Params::remote},
    {"qA", std::nullopt, 3, 3, Params::remote},
    {"qA", std::nullopt, 4, 4, Params::remote},
    {"qA", std::nullopt, 7, 7, Params::remote},
    // Row 9: promotes this game, different statuses: through the status rules.
    {"qA", 1, 0, 1, Params::local},
    {"qA", 0, 1, 2, Params::local},
    {"qA", 2, 1, 2, Params::local, {inSync("qA", 2)}},
    {"qA", 3, 1, 3, Params::local, {alreadyClaimed("qA", 2)}},
    {"qA", 4, 1, 2, Params::local},
    {"qA", 0, 2, 0, Params::local},
    {"qA", 1, 2, 1, Params::local},
    {"qA", 4, 2, 2, Params::local},
    {"qA", 0, 3, 3, Params::local},
    {"qA", 1, 3, 3, Params::local},
    {"qA", 2, 3, 3, Params::local},
    {"qA", 4, 3, 3, Params::local},
    {"qA", 1, 4, 1, Params::local},
    {"qA", 0, 7, 0, Params::local},
};

std::string describe(const MergeCase& c) {
  return std::string(c.quest) + " local=" + (c.local ? std::to_string(*c.local) : "none") +
         " remote=" + std::to_string(c.remote);
}

TEST(CrossGameMergeTest, EachRowAndColumnOfTheMergeRules) {
  for (const auto& c : kMergeTable) {
    SCOPED_TRACE(describe(c));
    const std::string quest = c.quest;
    std::optional<std::string> state;
    if (c.local) {
      state = R"({"id":"idA","prg":{")" + quest + R"(":{"id":")" + quest + R"(","status":)" +
              std::to_string(*c.local) + R"(,"params":["42","home"]}}})";
    }
    GameA game(state);
    const std::size_t before = game.run.calls().size();
    tovane::ConsoleCapture console;
    game.run.withHandler([&](ExternalAdwallActionHandler& handler) {
      handler.mergeCrossGameProgress(quest + "~" + std::to_string(c.remote) + "~77~shop^");
    });
    if (c.notice) game.run.waitFor("completeNotify");
    game.run.harness().settle(8);

    std::optional<AdwallExternalProgressData> entry;
    std::size_t entries = 0;
    game.run.withHandler([&](ExternalAdwallActionHandler& handler) {
      entries = handler.playerData()->prg.size();
      if (const auto* found = handler.playerData()->prg.find(quest)) entry = *found;
    });
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entries, 1u);
    EXPECT_EQ(entry->id, quest);
    EXPECT_EQ(entry->status, c.status);
    const std::vector<std::string> local = {"42", "home"};
    const std::vector<std::string> remote = {"77", "shop"};
    EXPECT_EQ(entry->params, c.params == Params::local ? local : remote);

    std::vector<std::string> lines;
    if (quest != "qX") {
      lines.push_back(
          c.local
              ? "_mergeCrossGameProgress: both client and server have quest data questId=" + quest +
                    " server=" + std::to_string(c.remote) + " client=" + std::to_string(*c.local)
              : "_mergeCrossGameProgress: client has no idea about " + quest +
                    " status=" + std::to_string(c.remote));
    }
    lines.insert(lines.end(), c.updates.begin(), c.updates.end());
    EXPECT_EQ(linesOf(console.lines(), {"_mergeCrossGameProgress", "_updateQuestStatus"}), lines);

    const auto calls = game.run.calls();
    std::vector<std::string> methods = game.run.methodsSince(before);
    if (c.notice) {
      EXPECT_EQ(methods,
                (std::vector<std::string>{"isAppInstalled", "onInitialized", "completeNotify"}));
      EXPECT_EQ(calls.back().args, R"({"gameId":12,"placement":"default"})");
      // The client update before the notice already shows the completion.
      EXPECT_NE(
          calls[calls.size() - 2].args.find(
              R"("gh":12,"re":"100 coins","creatives":{"icon":"b.png"},"custom":{"tag":"new"},"status":2})"),
          std::string::npos)
          << calls[calls.size() - 2].args;
    } else {
      EXPECT_EQ(methods, std::vector<std::string>{});
    }
  }
}

TEST(CrossGameMergeTest, SeveralQuestsAreMergedInTheTextsOrderIntoTheLocalOrder) {
  GameA game(R"({"prg":{"qB":{"id":"qB","status":1,"params":["42","home"]},)"
             R"("qV":null,"qA":{"id":"qA","status":0,"params":[]}}})");
  game.run.withHandler([](ExternalAdwallActionHandler& handler) {
    // The empty entry of qV counts as no entry: the remote one takes its place.
    handler.mergeCrossGameProgress("qX~5~a^qA~1~12~default^qV~3~^qB~2~12~default^");
  });
  game.run.waitFor("completeNotify");
  std::string progress;
  game.run.withHandler([&](ExternalAdwallActionHandler& handler) {
    std::vector<std::string> keys;
    for (const auto& [key, entry] : handler.playerData()->prg) keys.push_back(key);
    progress = handler.getEncodedProgress(handler.playerData()->prg);
    EXPECT_EQ(keys, (std::vector<std::string>{"qB", "qV", "qA", "qX"}));
  });
  EXPECT_EQ(progress, "qA~2^qB~2~42~home^qV~3~^qX~5~a^");
  EXPECT_EQ(game.run.count("completeNotify"), 1u);
}

TEST(CrossGameMergeTest, TextsWithoutEntriesOrMalformedChangeNothing) {
  struct Case {
    std::optional<std::string> text;
    bool fails;
  };
  const std::vector<Case> cases = {
      {std::nullopt, false}, {"", false}, {"^^", false}, {"qB~2^x^", true}, {"x^qB~2^", true}};
  const std::string state = R"({"prg":{"qB":{"id":"qB","status":1,"params":["42","home"]}}})";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.value_or("none"));
    GameA game(state);
    tovane::ConsoleCapture console;
    bool threw = false;
    std::string progress;
    game.run.withHandler([&](ExternalAdwallActionHandler& handler) {
      try {
        handler.mergeCrossGameProgress(c.text);
      } catch (const ProgressDecodeError&) {
        threw = true;
      }
      progress = handler.getEncodedProgress(handler.playerData()->prg);
    });
    game.run.harness().settle();
    EXPECT_EQ(threw, c.fails);
    EXPECT_EQ(progress, "qB~1~42~home^");
    EXPECT_EQ(
        linesOf(console.lines(), {"_mergeCrossGameProgress", "_updateQuestStatus"}),
        c.fails ? std::vector<std::string>{}
                : std::vector<std::string>{"_mergeCrossGameProgress: remoteProgressMap is empty"});
    EXPECT_EQ(game.run.count("completeNotify"), 0u);
  }
}

TEST(CrossGameMergeTest, NothingIsMergedBeforeTheConfigurationStands) {
  UnreachableConfigHost noServer;
  GameRun run;
  run.writeDocument(kStateFile, R"({"prg":{"qB":{"id":"qB","status":1,"params":["42","x"]}}})");
  run.initialize();
  tovane::ConsoleCapture console;
  std::string progress;
  run.withHandler([&](ExternalAdwallActionHandler& handler) {
    handler.mergeCrossGameProgress("qB~2~12~default^");
    progress = handler.getEncodedProgress(handler.playerData()->prg);
  });
  EXPECT_EQ(progress, "qB~1~42~x^");
  EXPECT_EQ(linesOf(console.lines(), {"_mergeCrossGameProgress", "_updateQuestStatus"}),
            std::vector<std::string>{});
}

TEST(CrossGameMergeTest, TheHandlersTextsAreTheWorkedExamples) {
  // Game 7 (build 120, first start 500, id idA) that has heard of game 9.
  UnreachableConfigHost noServer;
  GameRun run({.gameId = 7, .build = 120});
  run.writeDocument(kStateFile,
                    R"({"id":"idA","ct":500,"agd":{"9":["9","v1","45","300","880","idB"]}})");
  run.initialize();
  run.withHandler([](ExternalAdwallActionHandler& handler) {
    ExternalAdwallActionHandler::ProgressMap progress;
    progress.insert_or_assign("q2", AdwallExternalProgressData{"q2", 4, std::nullopt});
    progress.insert_or_assign(
        "q1", AdwallExternalProgressData{"q1", 1, std::vector<std::string>{"7", "shop:main"}});
    const std::string text = handler.getEncodedProgress(progress);
    EXPECT_EQ(text, "q1~1~7~shop%3Amain^q2~4~^");
    const auto back = handler.decodeGameProgress(text);
    std::vector<std::string> read;
    for (const auto& [key, entry] : back) {
      read.push_back(key + "=" + std::to_string(entry->status));
      for (const auto& param : entry->params.value()) read.push_back("  " + param);
    }
    EXPECT_EQ(read, (std::vector<std::string>{"q1=1", "  7", "  shop:main", "q2=4", "  "}));

    const std::int64_t before = ZarnUtils::getCurrentTimestamp();
    const std::string games = handler.getAllGamesDataForSharing();
    const std::string head = "9:v1:45:300:880:idB_7:v1:120:500:";
    ASSERT_EQ(games.rfind(head, 0), 0u) << games;
    const std::int64_t shared = std::stoll(games.substr(head.size()));
    EXPECT_GE(shared, before);
    EXPECT_LE(shared, ZarnUtils::getCurrentTimestamp());
    EXPECT_EQ(games, head + std::to_string(shared) + ":idA_");
  });
}

TEST(CrossGameMergeTest, QuestDefinitionsGoneAfterTheMergeLeaveTheTextUnread) {
  // The stored global document is merged at start-up; the server then publishes a newer one
  // without quests, which replaces it.
  ConfigServer cs;
  const std::string emptyGlobal = R"({"configVersion":2,"quests":{}})";
  cs.server.set(ConfigServer::globalPath("staging", "version.json"), 200, R"({"version":2})");
  cs.server.set(ConfigServer::globalPath("staging", "config.json"), 200, emptyGlobal);
  cs.server.set(ConfigServer::localPath("staging", 42, 1, "version.json"), 200, R"({"version":1})");
  GameRun run;
  crosspromo::store(run);
  run.writeDocument(kStateFile, R"({"prg":{"qB":{"id":"qB","status":1,"params":["42","x"]}}})");
  run.initialize();
  run.waitFor("fetchDeviceData");
  ASSERT_TRUE(cs.server.waitForCount(ConfigServer::globalPath("staging", "config.json"), 1));
  for (int i = 0;
       i < 100 && run.readDocument(std::string(AdwallFactory::kGlobalCacheFile)) != emptyGlobal;
       ++i)
    run.harness().settle();
  ASSERT_EQ(run.readDocument(std::string(AdwallFactory::kGlobalCacheFile)), emptyGlobal);
  tovane::ConsoleCapture console;
  std::string progress;
  run.withHandler([&](ExternalAdwallActionHandler& handler) {
    // Not even decoded: a malformed text does not fail.
    handler.mergeCrossGameProgress("qB~2~12~default^bad^");
    progress = handler.getEncodedProgress(handler.playerData()->prg);
  });
  EXPECT_EQ(progress, "qB~1~42~x^");
  EXPECT_EQ(linesOf(console.lines(), {"_mergeCrossGameProgress", "_updateQuestStatus"}),
            std::vector<std::string>{"_mergeCrossGameProgress: globalQuests are empty"});
}

// ---- The Share payload ----

TEST(ShareDataBetweenGamesTest, SendsTheExactPayloadAndRefreshesOnlyThisGamesRecord) {
  GameA game(R"({"id":"idA","ct":500,"prg":{"qb":{"id":"qb","status":1,"params":["42","a:b"]},)"
             R"("Qz":{"id":"Qz","status":4,"params":null},"gone":null,)"
             R"("q%":{"id":"q%","status":2,"params":["12","50% off","a b"]}},)"
             R"("agd":{"9":["9","v2","45","300","880","idB","more"],)"
             R"("42":["42","v1","1","2","3","old"]}})");
  // A `params` null in the file reads as an empty list ("Qz~4^"); the own quest qA, which
  // the empty store's processing makes 4, has no list ("qA~4~^").
  game.run.processSharedData(emptySharedReply());
  game.run.waitFor("onInitialized");
  const std::size_t before = game.run.calls().size();
  std::int64_t start = 0;
  game.run.harness().sync([&] { start = ZarnUtils::getCurrentTimestamp(); });
  game.run.request(R"("action":"appPause")");
  const std::string payload = game.run.waitFor("shareDataBetweenGames");
  std::int64_t end = 0;
  game.run.harness().sync([&] { end = ZarnUtils::getCurrentTimestamp(); });

  EXPECT_EQ(game.run.methodsSince(before), std::vector<std::string>{"shareDataBetweenGames"});
  // The share time is the one field that the test cannot know beforehand.
  const std::string head =
      R"({"crossGameProgress":"Qz~4^q%25~2~12~50%25 off~a b^qA~4~^qb~1~42~a%3Ab^",)"
      R"("allGamesData":"9:v2:45:300:880:idB:more_42:v1:100:500:)";
  const std::string tail = R"(:idA_","sharingKey":"group.kolvari"})";
  ASSERT_EQ(payload.rfind(head, 0), 0u) << payload;
  ASSERT_GT(payload.size(), head.size() + tail.size());
  ASSERT_EQ(payload.substr(payload.size() - tail.size()), tail) << payload;
  const std::int64_t shared =
      std::stoll(payload.substr(head.size(), payload.size() - head.size() - tail.size()));
  EXPECT_GE(shared, start);
  EXPECT_LE(shared, end);
  EXPECT_EQ(payload, head + std::to_string(shared) + tail);

  // This game's record now carries the share; the pause saved it.
  game.run.harness().settle();
  const auto file = game.run.stateFile();
  ASSERT_TRUE(file.has_value());
  EXPECT_NE(file->find(R"("42":["42","v1","100","500",")" + std::to_string(shared) + R"(","idA"])"),
            std::string::npos)
      << *file;
}

TEST(ShareDataBetweenGamesTest, APauseThatMayNotShareSendsNothing) {
  struct Case {
    const char* name;
    std::optional<std::string> state;
    bool processShared;
    std::vector<std::string> lines;
    // The documents directory cannot be found at start: no player record.
    bool unreachable = false;
  };
  const std::vector<Case> cases = {
      {"before the shared data",
       std::nullopt,
       false,
       {"_shareDataBetweenGames: _sharedDataFetched is false"}},
      {"without a player record",
       "{}",
       false,
       {"_shareDataBetweenGames: config / player data not loaded"},
       true},
      {"without a player record after a reply",
       "{}",
       true,
       {"_shareDataBetweenGames: config / player data not loaded"},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GameA game(c.state, !c.state, c.unreachable);
    if (c.processShared) game.run.processSharedData(emptySharedReply());
    tovane::ConsoleCapture console;
    game.run.request(R"("action":"appPause")");
    EXPECT_EQ(linesOf(console.lines(), {"_shareDataBetweenGames"}), c.lines);
    EXPECT_EQ(game.run.count("shareDataBetweenGames"), 0u);
  }
}

TEST(ShareDataBetweenGamesTest, NoEntryOfThisGameInTheNativeGameMapSendsNothing) {
  // Game 5 of client 1: the configuration names no quest of this client for game 5.
  UnreachableConfigHost noServer;
  GameRun run({.gameId = 5});
  run.writeDocument(std::string(AdwallFactory::kGlobalCacheFile), crosspromo::globalDocument());
  run.writeDocument(std::string(AdwallFactory::kLocalCacheFile),
                    crosspromo::localDocument(crosspromo::kGameB));
  run.writeDocument(kStateFile, R"({"agd":{"5":["5","v1","1","2","3","old"]}})");
  run.initialize();
  run.waitFor("fetchDeviceData");
  run.processSharedData(emptySharedReply());
  tovane::ConsoleCapture console;
  run.request(R"("action":"appPause")");
  EXPECT_EQ(linesOf(console.lines(), {"_shareDataBetweenGames"}), std::vector<std::string>{});
  EXPECT_EQ(run.count("shareDataBetweenGames"), 0u);
  std::string games;
  run.withHandler([&](ExternalAdwallActionHandler& handler) {
    games = CrossGameEncoding::encodeAllGames(handler.playerData()->agd);
  });
  EXPECT_EQ(games, "5:v1:1:2:3:old_");
}

}  // namespace
}  // namespace zarn::test
