#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "support/HandlerGame.h"

namespace zarn::test {
namespace {

const std::string kPrefix = "_updateQuestStatus: ";

std::string inSync(const std::string& quest, int r) {
  return kPrefix + "client and server in sync questId=" + quest + " status=" + std::to_string(r);
}
std::string claimed(int r) {
  return kPrefix + "client already in claimed state questId=q12 server=" + std::to_string(r);
}
std::string competed(int r) {
  return kPrefix + "client already in competed state questId=q12 server=" + std::to_string(r);
}
std::string beforeStart(int r) {
  return kPrefix +
         "client already in competed before start state questId=q12 server=" + std::to_string(r);
}
std::string created(const std::string& quest, int r) {
  return kPrefix + "no client data existed earlier for questId=" + quest +
         " status=" + std::to_string(r);
}
const std::string kStart = kPrefix + "client starting quest for questId=q12 server=1";
const std::string kComplete =
    kPrefix + "client completing quest for questId=q12 gameId =12 server=2";

std::string entry(const std::string& quest, int status, const std::string& params) {
  return R"({"id":")" + quest + R"(","status":)" + std::to_string(status) + R"(,"params":)" +
         params + "}";
}
const std::string kHere = R"(["42","home"])";  // started here, at "home"
const std::string kShop = R"(["42","shop"])";  // (re)started here by the request

struct Transition {
  std::string name;
  std::string quest;
  std::optional<std::string> before;  // the entry in the state file; none: no entry
  int r;
  std::string after;  // the entry afterwards, "missing" when there is none
  std::vector<std::string> lines;
  bool completion;            // one client update, then the Completion notice
  bool failedUpdate = false;  // the client update fails at the installed-app query
};

// One cell of the status table for each existing status x (or none) and request r, with the
// side effects of another game's quest started here.
std::vector<Transition> tableCells() {
  std::vector<Transition> cells;
  for (int r = 0; r <= 4; ++r) {
    Transition none{"none->" + std::to_string(r),
                    "q12",
                    std::nullopt,
                    r,
                    entry("q12", r, r == 1 ? kShop : "null"),
                    {created("q12", r)},
                    false};
    if (r == 1) none.lines.push_back(kStart);
    cells.push_back(none);
  }
  for (int x = 0; x <= 4; ++x) {
    for (int r = 0; r <= 4; ++r) {
      Transition t{std::to_string(x) + "->" + std::to_string(r),
                   "q12",
                   entry("q12", x, kHere),
                   r,
                   entry("q12", x, kHere),
                   {},
                   false};
      const bool refusedB = x == 3 && r != 3;
      const bool refusedC = x == 2 && r != 2 && r != 3;
      const bool refusedD = x == 4 && (r == 0 || r == 1);
      if (x == r) t.lines.push_back(inSync("q12", r));
      if (refusedB) t.lines.push_back(claimed(r));
      if (refusedC) t.lines.push_back(competed(r));
      if (refusedD) t.lines.push_back(beforeStart(r));
      const bool changes = !refusedB && !refusedC && !refusedD && (x != r || r == 1);
      if (changes) {
        t.after = entry("q12", r, r == 1 ? kShop : kHere);
        if (r == 1) t.lines.push_back(kStart);
        if (r == 2) {
          t.lines.push_back(kComplete);
          t.completion = true;
        }
      }
      cells.push_back(t);
    }
  }
  return cells;
}

// Cases beside the table: quests without side effects, `params` that do not name this game,
// foreign entries and a failed update on the completion road.
std::vector<Transition> sideCases() {
  return {
      {"own quest: no start",
       "q42",
       std::nullopt,
       1,
       entry("q42", 1, "null"),
       {created("q42", 1)},
       false},
      {"own quest: no completion",
       "q42",
       entry("q42", 1, kHere),
       2,
       entry("q42", 2, kHere),
       {},
       false},
      {"unknown quest", "qx", std::nullopt, 1, entry("qx", 1, "null"), {created("qx", 1)}, false},
      {"completion of a quest started elsewhere",
       "q12",
       entry("q12", 1, R"(["12","home"])"),
       2,
       entry("q12", 2, R"(["12","home"])"),
       {},
       false},
      {"completion without params",
       "q12",
       entry("q12", 1, "[]"),
       2,
       entry("q12", 2, "[]"),
       {},
       false},
      {"completion of a game id written otherwise",
       "q12",
       entry("q12", 1, R"(["042"])"),
       2,
       entry("q12", 2, R"(["042"])"),
       {},
       false},
      {"start over one element",
       "q12",
       entry("q12", 0, R"(["7"])"),
       1,
       entry("q12", 1, kShop),
       {kStart},
       false},
      {"start keeps further elements",
       "q12",
       entry("q12", 0, R"(["7","p","more"])"),
       1,
       entry("q12", 1, R"(["42","shop","more"])"),
       {kStart},
       false},
      {"an empty entry is a missing quest",
       "q12",
       "null",
       1,
       entry("q12", 1, kShop),
       {created("q12", 1), kStart},
       false},
      {"a status outside the range moves",
       "q12",
       entry("q12", 7, kHere),
       0,
       entry("q12", 0, kHere),
       {},
       false},
      {"completion whose update fails sends no notice",
       "q12",
       entry("q12", 1, kHere),
       2,
       entry("q12", 2, kHere),
       {kComplete},
       false,
       true},
  };
}

TEST(QuestStatusTransitionTest, EveryCellOfTheStatusTable) {
  auto cases = tableCells();
  for (auto& side : sideCases()) cases.push_back(side);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HandlerGame game;
    StandardConfig::write(game);
    const std::string state =
        R"({"id":"x1","ct":5,"lu":0,"lp":"","prg":{)" +
        (c.before ? R"(")" + c.quest + R"(":)" + *c.before + "," : std::string()) +
        R"("other":{"id":"other","status":0,"params":[]}},"agd":{}})";
    game.writeState(state);
    game.start();
    if (c.failedUpdate) game.answerInstalled(nullptr);
    const std::size_t lines = game.lineCount();
    const std::size_t calls = game.callCount();
    auto request = [quest = c.quest, r = c.r] {
      return HandlerGame::currentHandler()->updateQuestStatus(quest, r, "shop");
    };
    // A failed update on the completion road ends the operation with that failure.
    if (c.failedUpdate) {
      EXPECT_THROW(game.harness().await<void>(request), std::runtime_error);
    } else {
      game.harness().await<void>(request);
    }
    game.settle();

    EXPECT_EQ(game.progressText(c.quest), c.after);
    EXPECT_EQ(game.linesFrom(lines), c.lines);
    std::vector<NativeCall> expected;
    if (c.completion || c.failedUpdate) {
      expected.push_back({"isAppInstalled", game.nativeCalls().front().args});
      if (!c.failedUpdate) {
        // The update sent the completed status; the status rule shows it as 2.
        const NativeCall payload = game.nativeCallsFrom(calls).at(1);
        EXPECT_EQ(payload.method, "onInitialized");
        EXPECT_NE(payload.args.find(R"("gh":12,"re":"100","creatives":{"icon":)"
                                    R"("https://cdn.example/12.png"},"custom":{"reward":)"
                                    R"("coins"},"status":2})"),
                  std::string::npos);
        expected.push_back(payload);
        expected.push_back({"completeNotify", R"({"gameId":12,"placement":"shop"})"});
      }
    }
    EXPECT_EQ(game.nativeCallsFrom(calls), expected);
    // The operation never saves; only the update on the completion road does, with the new
    // status already in place.
    if (expected.empty()) {
      EXPECT_EQ(game.stateFile(), state);
    } else {
      EXPECT_EQ(game.stateFile(), game.playerText());
    }
    // An entry made by the request goes to the end of the map; an existing one keeps its
    // place.
    std::string order;
    game.withHandler([&](auto& h) {
      for (const auto& [key, value] : h.playerData()->prg) order += key + " ";
    });
    EXPECT_EQ(order, c.before ? c.quest + " other " : "other " + c.quest + " ");
  }
}

TEST(QuestStatusTransitionTest, NothingChangesWithoutAPlayerRecord) {
  HandlerGame game;
  StandardConfig::write(game);
  game.writeState("nope");
  // The documents directory cannot be found at start: no player record.
  game.harness().failDocumentsLookup(true);
  game.start();
  game.harness().failDocumentsLookup(false);
  const std::size_t lines = game.lineCount();
  game.harness().await<void>(
      [] { return HandlerGame::currentHandler()->updateQuestStatus("q12", 1, "shop"); });
  game.withHandler([](auto& h) { h.updateSelfQuests(); });
  // updateSelfQuests only says that the shared data has not come yet.
  EXPECT_EQ(game.linesFrom(lines),
            std::vector<std::string>{"_updateSelfQuests: shared data or server not yet fetched!"});
  EXPECT_EQ(game.stateFile(), "nope");
}

// Quests that promote this game (42) for this client, and some that do not count as its own.
const std::string kSelfGlobal =
    R"({"configVersion":1,"quests":{)"
    R"("a":{"questId":"a","cli":1,"qt":"installXGame","gh":42},)"
    R"("b":{"questId":"b","cli":1,"qt":"installXGame","gh":42},)"
    R"("c":{"questId":"c","cli":1,"qt":"installXGame","gh":42},)"
    R"("d":{"questId":"d","cli":1,"qt":"installXGame","gh":42},)"
    R"("e":{"questId":"e","cli":1,"qt":"watchVideo","gh":42},)"
    R"("f":{"questId":"f","cli":2,"qt":"installXGame","gh":42},)"
    R"("g":{"questId":"g","cli":1,"qt":"installXGame","gh":12,"pa":{"appPkg":"game12"}}}})";
const std::string kSelfLocal =
    R"({"configVersion":1,"features":{"default":{"contents":{"g":{"enabled":1}}}}})";

TEST(QuestStatusTransitionTest, OwnQuestsAreSettledWhenTheSharedDataIsProcessed) {
  HandlerGame game;
  game.writeConfig(kSelfGlobal, kSelfLocal);
  game.writeState(
      R"({"prg":{"b":{"id":"b","status":1,"params":["12","home"]},)"
      R"("c":{"id":"c","status":2,"params":["12","home"]},"d":{"id":"d","status":0}}})");
  game.start();
  std::size_t lines = game.lineCount();
  game.withHandler([](auto& h) { h.updateSelfQuests(); });
  EXPECT_EQ(game.linesFrom(lines),
            std::vector<std::string>{"_updateSelfQuests: shared data or server not yet fetched!"});
  EXPECT_EQ(game.progressText("a"), "missing");

  lines = game.lineCount();
  const std::size_t calls = game.callCount();
  game.sendSharedData("{}");
  // Nobody started a or d: completed before start; b was started in game 12: completed,
  // without a notice here; c stays; e, f and g are not this game's own quests.
  EXPECT_EQ(game.progressText("a"), entry("a", 4, "null"));
  EXPECT_EQ(game.progressText("b"), entry("b", 2, R"(["12","home"])"));
  EXPECT_EQ(game.progressText("c"), entry("c", 2, R"(["12","home"])"));
  EXPECT_EQ(game.progressText("d"), entry("d", 4, "[]"));
  EXPECT_EQ(game.progressText("e"), "missing");
  EXPECT_EQ(game.progressText("f"), "missing");
  EXPECT_EQ(game.progressText("g"), "missing");
  EXPECT_EQ(game.linesFrom(lines),
            (std::vector<std::string>{"processSharedData: External method processSharedData",
                                      created("a", 4)}));
  EXPECT_EQ(game.methodsFrom(calls), (std::vector<std::string>{"isAppInstalled", "onInitialized"}));
}

// Game 12 is promoted three times in "default" (q12, q12b, q12c); "shop" lists only q13 and
// "rare" only q14, which came to the device before any start. Each local document lists the
// same placements, one with "default" first and one with it last, so a lookup that takes the
// first placement instead of "default" shows.
const std::string kClaimGlobal =
    R"({"configVersion":1,"quests":{)"
    R"("q12":{"questId":"q12","cli":1,"gh":12},"q12b":{"questId":"q12b","cli":1,"gh":12},)"
    R"("q12c":{"questId":"q12c","cli":1,"gh":12},"q13":{"questId":"q13","cli":1,"gh":13},)"
    R"("q14":{"questId":"q14","cli":1,"gh":14}}})";
const std::string kClaimDefault =
    R"("default":{"contents":{"q12":{"enabled":1},"q12b":{"enabled":1},"q12c":{"enabled":1},)"
    R"("q13":{"enabled":1},"q14":{"enabled":1}}})";
const std::string kClaimOthers =
    R"("shop":{"contents":{"q13":{"enabled":1}}},"rare":{"contents":{"q14":{"enabled":1}}})";
const std::vector<std::string> kClaimLocals = {
    R"({"configVersion":1,"features":{)" + kClaimDefault + "," + kClaimOthers + "}}",
    R"({"configVersion":1,"features":{)" + kClaimOthers + "," + kClaimDefault + "}}",
};
const std::string kClaimState = R"({"prg":{"q12":{"id":"q12","status":2,"params":["42","x"]},)"
                                R"("q12b":{"id":"q12b","status":2,"params":["42"]},)"
                                R"("q12c":{"id":"q12c","status":2,"params":["13","x"]},)"
                                R"("q13":{"id":"q13","status":2,"params":["42","y"]},)"
                                R"("q14":{"id":"q14","status":4,"params":["42","z"]}}})";
// Each quest's status in kClaimState.
const std::vector<std::pair<const char*, int>> kClaimStatuses = {
    {"q12", 2}, {"q12b", 2}, {"q12c", 2}, {"q13", 2}, {"q14", 4}};

TEST(QuestStatusTransitionTest, AClaimTakesEveryCompletedQuestOfTheGameStartedHere) {
  struct Case {
    const char* name;
    const char* request;
    std::vector<std::string> claimed;  // quests at 3 afterwards
  };
  const std::vector<Case> cases = {
      {"a placement without a list uses default", R"("id":12,"placement":"home")", {"q12", "q12b"}},
      {"no placement uses default", R"("id":12)", {"q12", "q12b"}},
      {"the placement's own list", R"("id":12,"placement":"shop")", {}},
      {"another game", R"("id":13,"placement":"shop")", {"q13"}},
      {"another game at a placement without a list", R"("id":13,"placement":"home")", {"q13"}},
      {"completed before start, though started here", R"("id":14,"placement":"rare")", {}},
      {"completed before start, by default", R"("id":14,"placement":"home")", {}},
  };
  for (const auto& local : kClaimLocals) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " in " + local);
      HandlerGame game;
      game.writeConfig(kClaimGlobal, local);
      game.writeState(kClaimState);
      game.start();
      game.sendSharedData("{}");
      const std::size_t lines = game.lineCount();
      const std::size_t calls = game.callCount();
      game.send(std::string(R"("action":"acknowledgeClaim",)") + c.request);
      for (const auto& [quest, before] : kClaimStatuses) {
        const bool isClaimed =
            std::find(c.claimed.begin(), c.claimed.end(), quest) != c.claimed.end();
        int status = 0;
        game.withHandler(
            [&, quest = quest](auto& h) { status = (*h.playerData()->prg.find(quest))->status; });
        EXPECT_EQ(status, isClaimed ? 3 : before) << quest;
      }
      // The claim's line, no line per claimed quest, and one update in every case.
      EXPECT_EQ(game.linesFrom(lines),
                std::vector<std::string>{"acknowledgeClaim: External method acknowledgeClaim"});
      EXPECT_EQ(game.methodsFrom(calls),
                (std::vector<std::string>{"isAppInstalled", "onDataUpdate"}));
      EXPECT_EQ(game.stateFile(), game.playerText());
    }
  }
}

}  // namespace
}  // namespace zarn::test
