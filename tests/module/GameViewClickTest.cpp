#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "src/zarn/models/adwallExternal/TrackingLink.h"
#include "support/HandlerGame.h"

namespace zarn::test {
namespace {

// ---- Tracking links ----

AdwallV2Config linkEntry(std::optional<std::string> link, std::vector<std::string> attribution) {
  AdwallV2Config entry;
  if (link) entry.pa.insert_or_assign("mmpClick", *link);
  entry.pa.insert_or_assign("appId", "id12");
  entry.attribution = std::move(attribution);
  return entry;
}

TEST(TrackingLinkTest, DecodesTheStoredLinkAndFillsItsPlaceholdersInTurn) {
  struct Case {
    const char* name;
    std::optional<std::string> stored;
    std::vector<std::string> attribution;
    std::string expected;
  };
  const std::vector<std::string> tenValues = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"};
  const std::vector<Case> cases = {
      {"two values", "a%3Dattrparam1%26b%3Dattrparam2", {"x", "y"}, "a=x&b=y"},
      {"fewer values than placeholders",
       "a%3Dattrparam1%26b%3Dattrparam2",
       {"x"},
       "a=x&b=attrparam2"},
      {"ten values: the first value takes the start of attrparam10", "p=attrparam10", tenValues,
       "p=a0"},
      {"ten values: attrparam12 too", "p=attrparam12&q=attrparam3", tenValues, "p=a2&q=c"},
      {"a value holding a later placeholder is filled again",
       "u=attrparam1",
       {"<attrparam2>", "z"},
       "u=<z>"},
      {"a value holding its own placeholder is not filled again",
       "u=attrparam1",
       {"attrparam1x"},
       "u=attrparam1x"},
      {"every occurrence", "attrparam1-attrparam1", {"v"}, "v-v"},
      {"values go in as they are", "q=attrparam1", {"a b&c=%41"}, "q=a b&c=%41"},
      {"no escapes and no placeholders",
       "https://x.example/a+b?c=d",
       {"v"},
       "https://x.example/a+b?c=d"},
      {"a plus stays a plus", "a%2Bb+c", {}, "a+b+c"},
      {"no attribution: decoded only", "p%3Dattrparam1", {}, "p=attrparam1"},
      {"escapes of UTF-8 bytes", "caf%C3%A9%20", {}, "caf\xC3\xA9 "},
      {"lower-case hexadecimal digits", "%3d%2f", {}, "=/"},
      {"the empty link", "", {"v"}, ""},
      {"no link of that name", std::nullopt, {"v"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ExternalAdwallActionHandler::_getEnrichedMMPLink(linkEntry(c.stored, c.attribution),
                                                               "mmpClick"),
              c.expected);
  }
}

TEST(TrackingLinkTest, ALinkThatCannotBeDecodedFails) {
  for (const std::string stored : {"%zz", "a%4", "a%", "%%41", "caf\xC3\xA9", "%C3%28", "%FF"}) {
    SCOPED_TRACE(stored);
    EXPECT_THROW(
        ExternalAdwallActionHandler::_getEnrichedMMPLink(linkEntry(stored, {}), "mmpClick"),
        std::invalid_argument);
  }
}

// A link is never built longer than 1 MiB, whatever later placeholders would do to it.
constexpr std::size_t kLinkLimit = 1024 * 1024;

std::string repeated(std::string_view text, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += text;
  return out;
}

// Value i names placeholder i + 1 twice, so every value doubles the link.
std::vector<std::string> doublingValues(int count) {
  std::vector<std::string> values;
  for (int i = 1; i <= count; ++i)
    values.push_back(repeated("attrparam" + std::to_string(i + 1), 2));
  return values;
}

TEST(TrackingLinkTest, ALinkIsBuiltUpToOneMebibyteAndNoLonger) {
  struct Case {
    const char* name;
    std::string stored;
    std::vector<std::string> attribution;
    std::optional<std::size_t> length;  // of the link built, none when it fails
  };
  const std::vector<Case> cases = {
      {"every value doubles the link", "attrparam1", doublingValues(40), std::nullopt},
      {"one value just past the limit",
       "p=attrparam1",
       {std::string(kLinkLimit - 1, 'v')},
       std::nullopt},
      {"one value up to the limit", "p=attrparam1", {std::string(kLinkLimit - 2, 'v')}, kLinkLimit},
      {"too long after one pass, though the next would shrink it",
       "attrparam1",
       {repeated("attrparam2", kLinkLimit / 10 + 1), ""},
       std::nullopt},
      {"back within the limit after each pass",
       "attrparam1attrparam2",
       {repeated("v", kLinkLimit - 10), "w"},
       kLinkLimit - 9},
      {"a short value early in a link near the limit",
       "attrparam1" + std::string(kLinkLimit - 10, 'r'),
       {std::string(11, 'v')},
       std::nullopt},
      {"a decoded link past the limit", std::string(kLinkLimit + 1, 'a'), {}, std::nullopt},
      {"a decoded link at the limit", repeated("%41", kLinkLimit), {}, kLinkLimit},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<std::string> link =
        TrackingLink::fill(TrackingLink::decode(c.stored), c.attribution);
    EXPECT_EQ(link ? std::optional(link->size()) : std::nullopt, c.length);
  }
}

// Each placeholder's turn is one pass over the link, so many placeholders in a long link are
// filled as the rules say: from attrparam10 on, each takes the value of its first digit.
TEST(TrackingLinkTest, ManyPlaceholdersInALongLinkAreFilledInTurn) {
  constexpr int kCount = 11031;
  std::string stored;
  std::string expected;
  std::vector<std::string> values;
  for (int n = 1; n <= kCount; ++n) {
    const std::string number = std::to_string(n);
    stored += "&p=attrparam" + number;
    expected += "&p=v" + number.substr(0, 1) + number.substr(1);
    values.push_back("v" + number);
  }
  EXPECT_EQ(ExternalAdwallActionHandler::_getEnrichedMMPLink(linkEntry(stored, values), "mmpClick"),
            expected);
}

// ---- Clicks ----

std::string progress(int status, const std::string& params) {
  return R"({"id":"q12","status":)" + std::to_string(status) + R"(,"params":)" + params + "}";
}

// Runs the standard game up to its first host update and gives it back.
void startGame(HandlerGame& game) {
  StandardConfig::write(game);
  game.start();
  game.sendSharedData("{}");
}

// A click starts the quest, then opens the enriched link, then starts the update, whose
// save and payload already hold the start.
TEST(GameViewClickTest, AClickStartsTheQuestThenOpensTheLinkThenUpdates) {
  HandlerGame game;
  startGame(game);
  const std::size_t lines = game.lineCount();
  const std::size_t calls = game.callCount();
  game.send(R"("action":"clickHandle","id":12,"placement":"default")");

  const std::string link = game.server().url("/track/click12?a=a1&b=a2");
  EXPECT_EQ(game.linesFrom(lines),
            (std::vector<std::string>{
                "onGameClicked: External method onGameClicked",
                "_updateQuestStatus: no client data existed earlier for questId=q12 status=1",
                "_updateQuestStatus: client starting quest for questId=q12 server=1",
                "onGameClicked: Processing click and opening URL: " + link}));
  const auto sent = game.nativeCallsFrom(calls);
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0], (NativeCall{"openUrl", link}));
  EXPECT_EQ(sent[1].method, "isAppInstalled");
  EXPECT_EQ(sent[2].method, "onDataUpdate");
  EXPECT_NE(sent[2].args.find(R"("custom":{"reward":"coins"},"status":1})"), std::string::npos);
  EXPECT_EQ(game.progressText("q12"), progress(1, R"(["42","default"])"));
  // The update's save holds the start.
  ASSERT_TRUE(game.stateFile());
  EXPECT_NE(game.stateFile()->find(progress(1, R"(["42","default"])")), std::string::npos);
  // A click never hits a tracking link itself.
  EXPECT_EQ(game.server().count("/track/click12"), 0u);
}

TEST(GameViewClickTest, ClicksByPlacementInstalledGamesAndLinks) {
  struct Case {
    const char* name;
    boost::json::value installed;  // the "isAppInstalled" answer from the first update on
    std::string request;
    std::vector<std::string> lines;  // after the first line
    std::vector<NativeCall> calls;   // before the update's own calls
    std::string q12;
    std::string q13;
  };
  const std::string started = "_updateQuestStatus: client starting quest for questId=";
  const std::string q12New =
      "_updateQuestStatus: no client data existed earlier for questId=q12 "
      "status=1";
  const std::string q13New =
      "_updateQuestStatus: no client data existed earlier for questId=q13 "
      "status=1";
  const std::vector<Case> cases = {
      {"installed: launched, not started",
       boost::json::array{"13", "12"},
       R"("id":12,"placement":"default")",
       {"onGameClicked: Launching app directly since already installed"},
       {{"launchAnotherApp", "game12"}},
       "missing",
       "missing"},
      {"an entry without a click link starts its quest only",
       boost::json::array{},
       R"("id":13,"placement":"shop")",
       {q13New, started + "q13 server=1"},
       {},
       "missing",
       R"({"id":"q13","status":1,"params":["42","shop"]})"},
      {"no placement: the default list, and the empty placement in params",
       boost::json::array{},
       R"("id":12)",
       {q12New, started + "q12 server=1", "onGameClicked: Processing click and opening URL: "},
       {{"openUrl", ""}},
       progress(1, R"(["42",""])"),
       "missing"},
      {"a placement with its own list does not fall back to default",
       boost::json::array{},
       R"("id":12,"placement":"shop")",
       {},
       {},
       "missing",
       "missing"},
      {"no matching entry",
       boost::json::array{},
       R"("id":77,"placement":"default")",
       {},
       {},
       "missing",
       "missing"},
      // The first update's query failed, so the installed-app list was never set: a click
      // treats it as empty and starts the quest.
      {"the installed-app list was never set",
       nullptr,
       R"("id":12,"placement":"default")",
       {q12New, started + "q12 server=1", "onGameClicked: Processing click and opening URL: "},
       {{"openUrl", ""}},
       progress(1, R"(["42","default"])"),
       "missing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HandlerGame game;
    game.answerInstalled(c.installed);
    startGame(game);
    const std::size_t lines = game.lineCount();
    const std::size_t calls = game.callCount();
    game.send(R"("action":"clickHandle",)" + c.request);

    const std::string link = game.server().url("/track/click12?a=a1&b=a2");
    std::vector<std::string> expectedLines = {"onGameClicked: External method onGameClicked"};
    for (auto line : c.lines) {
      if (line.ends_with("URL: ")) line += link;
      expectedLines.push_back(line);
    }
    EXPECT_EQ(game.linesFrom(lines), expectedLines);
    std::vector<std::string> expectedMethods;
    auto sent = game.nativeCallsFrom(calls);
    for (std::size_t i = 0; i < c.calls.size(); ++i) {
      NativeCall call = c.calls[i];
      if (call.method == "openUrl") call.args = link;
      ASSERT_LT(i, sent.size());
      EXPECT_EQ(sent[i], call);
      expectedMethods.push_back(call.method);
    }
    // Every click that passes the gates ends with an update (whose query fails again when
    // the bridge answers it with null).
    expectedMethods.push_back("isAppInstalled");
    if (!c.installed.is_null()) expectedMethods.push_back("onDataUpdate");
    EXPECT_EQ(game.methodsFrom(calls), expectedMethods);
    EXPECT_EQ(game.progressText("q12"), c.q12);
    EXPECT_EQ(game.progressText("q13"), c.q13);
  }
}

// The standard local document with its placements in the other order: "shop" before
// "default", so a placement without a list of its own must find "default" by name.
std::string shopFirstLocal() {
  return R"({"configVersion":1,"features":{)"
         R"("shop":{"contents":{"q13":{"priority":1,"enabled":1,"re":"10"}}},)"
         R"("default":{"contents":{)"
         R"("q13":{"priority":5,"enabled":1,"re":"50"},)"
         R"("q12":{"priority":1,"enabled":1,"re":"100","custom":{"reward":"coins"},)"
         R"("attribution":["a1","a2"]}}}}})";
}

TEST(GameViewClickTest, APlacementWithoutAListUsesDefaultWhereverDefaultStands) {
  struct Case {
    const char* name;
    std::string request;
    std::string q12;                   // afterwards
    std::vector<std::string> targets;  // tracking links hit
    bool opens;                        // whether the click link is opened
  };
  const std::vector<Case> cases = {
      {"a click at a placement without a list",
       R"("action":"clickHandle","id":12,"placement":"home")",
       progress(1, R"(["42","home"])"),
       {},
       true},
      {"a click without a placement",
       R"("action":"clickHandle","id":12)",
       progress(1, R"(["42",""])"),
       {},
       true},
      {"a view at a placement without a list",
       R"("action":"viewHandle","id":12,"placement":"home")",
       "missing",
       {"/track/view12?a=a1"},
       false},
  };
  for (const auto& local : {StandardConfig::local(), shopFirstLocal()}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " in " + local);
      HandlerGame game;
      game.writeConfig(StandardConfig::global(game.server()), local);
      game.start();
      game.sendSharedData("{}");
      game.server().clearLog();
      const std::size_t calls = game.callCount();
      game.send(c.request);
      EXPECT_EQ(game.progressText("q12"), c.q12);
      EXPECT_EQ(game.server().targets(), c.targets);
      std::vector<std::string> methods = {"isAppInstalled", "onDataUpdate"};
      if (c.opens) methods.insert(methods.begin(), "openUrl");
      EXPECT_EQ(game.methodsFrom(calls), methods);
      if (c.opens) {
        EXPECT_EQ(game.nativeCallsFrom(calls).at(0),
                  (NativeCall{"openUrl", game.server().url("/track/click12?a=a1&b=a2")}));
      }
    }
  }
}

TEST(GameViewClickTest, AClickOnAQuestAlreadyStartedRestartsItAtTheNewPlacement) {
  HandlerGame game;
  game.writeState(R"({"prg":{"q12":)" + progress(1, R"(["42","shop"])") + "}}");
  startGame(game);
  const std::size_t lines = game.lineCount();
  game.send(R"("action":"clickHandle","id":12,"placement":"home")");
  EXPECT_EQ(game.progressText("q12"), progress(1, R"(["42","home"])"));
  const auto written = game.linesFrom(lines);
  ASSERT_GE(written.size(), 3u);
  EXPECT_EQ(written[1], "_updateQuestStatus: client and server in sync questId=q12 status=1");
  EXPECT_EQ(written[2], "_updateQuestStatus: client starting quest for questId=q12 server=1");
}

// Two quests promote game 12 in "default": q12b (priority 1) before q12 (priority 2). Their
// links are stored as given; a link that is not given is not in `pa` at all.
using Link = std::optional<std::string>;
std::string twoEntriesGlobal(const Link& click12, const Link& view12, const Link& click12b,
                             const Link& view12b) {
  auto pa = [](const Link& click, const Link& view) {
    std::string out = R"({"appPkg":"game12")";
    if (click) out += R"(,"mmpClick":")" + *click + R"(")";
    if (view) out += R"(,"mmpView":")" + *view + R"(")";
    return out + "}";
  };
  return R"({"configVersion":1,"quests":{)"
         R"("q12":{"questId":"q12","cli":1,"gh":12,"pa":)" +
         pa(click12, view12) + R"(},"q12b":{"questId":"q12b","cli":1,"gh":12,"pa":)" +
         pa(click12b, view12b) + "}}}";
}
const std::string kTwoEntriesLocal = R"({"configVersion":1,"features":{"default":{"contents":{)"
                                     R"("q12":{"priority":2,"enabled":1,"attribution":["A"]},)"
                                     R"("q12b":{"priority":1,"enabled":1,"attribution":["B"]}}}}})";

TEST(GameViewClickTest, OnlyTheFirstMatchingEntryOfAClickCounts) {
  HandlerGame game;
  const std::string link = game.server().url("/c?x=attrparam1");
  game.writeConfig(twoEntriesGlobal(percentEncoded(link), {}, percentEncoded(link), {}),
                   kTwoEntriesLocal);
  game.start();
  game.sendSharedData("{}");
  const std::size_t calls = game.callCount();
  game.send(R"("action":"clickHandle","id":12,"placement":"default")");
  EXPECT_EQ(game.progressText("q12"), "missing");
  EXPECT_EQ(game.progressText("q12b"), R"({"id":"q12b","status":1,"params":["42","default"]})");
  EXPECT_EQ(game.nativeCallsFrom(calls).at(0),
            (NativeCall{"openUrl", game.server().url("/c?x=B")}));
}

TEST(GameViewClickTest, AClickLinkThatCannotBeDecodedLeavesTheQuestStartedAndNothingElse) {
  HandlerGame game;
  game.writeConfig(twoEntriesGlobal({}, {}, "https%3A%2F%2Fx%zz", {}), kTwoEntriesLocal);
  game.start();
  game.sendSharedData("{}");
  const std::size_t calls = game.callCount();
  game.send(R"("action":"clickHandle","id":12,"placement":"default")");
  EXPECT_EQ(game.progressText("q12b"), R"({"id":"q12b","status":1,"params":["42","default"]})");
  EXPECT_EQ(game.methodsFrom(calls), std::vector<std::string>{});
}

TEST(GameViewClickTest, AnEmptyLinkIsLoggedAndNotOpenedOrRequested) {
  HandlerGame game;
  game.writeConfig(twoEntriesGlobal({}, {}, "", ""), kTwoEntriesLocal);
  game.start();
  game.sendSharedData("{}");
  const std::size_t lines = game.lineCount();
  const std::size_t calls = game.callCount();
  game.send(R"("action":"clickHandle","id":12,"placement":"default")");
  game.send(R"("action":"viewHandle","id":12,"placement":"default")");
  const auto written = game.linesFrom(lines);
  EXPECT_EQ(std::count(written.begin(), written.end(),
                       "onGameClicked: Processing click and opening URL: "),
            1);
  EXPECT_EQ(
      std::count(written.begin(), written.end(), "onGameViewed: Processing view and hitting URL: "),
      1);
  EXPECT_EQ(game.methodsFrom(calls), (std::vector<std::string>{"isAppInstalled", "onDataUpdate",
                                                               "isAppInstalled", "onDataUpdate"}));
  EXPECT_EQ(game.server().targets(), std::vector<std::string>{});
}

// q12b, the first entry of game 12, has attribution values that double its links.
TEST(GameViewClickTest, AClickOrViewWhoseLinkWouldGrowTooLongOpensAndHitsNothing) {
  struct Case {
    const char* name;
    const char* operation;
    const char* request;
    std::string q12b;                // afterwards
    std::vector<std::string> lines;  // after the first line
  };
  const std::string tooLong = " link would exceed 1048576 bytes";
  const std::vector<Case> cases = {
      {"a click: the quest stays started",
       "onGameClicked",
       R"("action":"clickHandle","id":12,"placement":"default")",
       R"({"id":"q12b","status":1,"params":["42","default"]})",
       {"_updateQuestStatus: no client data existed earlier for questId=q12b status=1",
        "_updateQuestStatus: client starting quest for questId=q12b server=1",
        "_getEnrichedMMPLink: mmpClick" + tooLong}},
      {"a view: the later entry is not hit either",
       "onGameViewed",
       R"("action":"viewHandle","id":12,"placement":"default")",
       "missing",
       {"_getEnrichedMMPLink: mmpView" + tooLong}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HandlerGame game;
    const std::string link = percentEncoded(game.server().url("/t?a=attrparam1"));
    boost::json::array doubling;
    for (const auto& value : doublingValues(40)) doubling.emplace_back(value);
    const std::string local = R"({"configVersion":1,"features":{"default":{"contents":{)"
                              R"("q12":{"priority":2,"enabled":1,"attribution":["A"]},)"
                              R"("q12b":{"priority":1,"enabled":1,"attribution":)" +
                              boost::json::serialize(doubling) + "}}}}}";
    game.writeConfig(twoEntriesGlobal(link, link, link, link), local);
    game.start();
    game.sendSharedData("{}");
    const std::size_t lines = game.lineCount();
    const std::size_t calls = game.callCount();
    game.send(c.request);
    std::vector<std::string> expected = {std::string(c.operation) + ": External method " +
                                         c.operation};
    expected.insert(expected.end(), c.lines.begin(), c.lines.end());
    EXPECT_EQ(game.linesFrom(lines), expected);
    EXPECT_EQ(game.progressText("q12b"), c.q12b);
    EXPECT_EQ(game.progressText("q12"), "missing");
    EXPECT_EQ(game.methodsFrom(calls), std::vector<std::string>{});
    EXPECT_EQ(game.server().targets(), std::vector<std::string>{});
  }
}

// ---- Views ----

TEST(GameViewClickTest, AViewHitsTheViewLinkOfEveryMatchingEntryThenUpdates) {
  HandlerGame game;
  const std::string view = game.server().url("/v?e=attrparam1");
  // q12b (first) has a view link, q12 has none: it is passed over without a line.
  game.writeConfig(twoEntriesGlobal({}, {}, {}, percentEncoded(view)), kTwoEntriesLocal);
  game.start();
  game.sendSharedData("{}");
  const std::size_t lines = game.lineCount();
  const std::size_t calls = game.callCount();
  game.send(R"("action":"viewHandle","id":12,"placement":"home")");
  EXPECT_EQ(game.linesFrom(lines),
            (std::vector<std::string>{
                "onGameViewed: External method onGameViewed",
                "onGameViewed: Processing view and hitting URL: " + game.server().url("/v?e=B")}));
  EXPECT_EQ(game.server().targets(), std::vector<std::string>{"/v?e=B"});
  EXPECT_EQ(game.methodsFrom(calls), (std::vector<std::string>{"isAppInstalled", "onDataUpdate"}));
  // A view changes no status.
  EXPECT_EQ(game.progressText("q12"), "missing");
  EXPECT_EQ(game.progressText("q12b"), "missing");
}

// Unlike a click, a view does not stop at the first matching entry: both entries of game 12
// carry the same stored link, each filled with its own attribution value.
TEST(GameViewClickTest, AViewHitsTheLinkOfEachOfTwoMatchingEntriesInListOrder) {
  HandlerGame game;
  const std::string view = percentEncoded(game.server().url("/v?e=attrparam1"));
  game.writeConfig(twoEntriesGlobal({}, view, {}, view), kTwoEntriesLocal);
  game.start();
  game.sendSharedData("{}");
  const std::size_t lines = game.lineCount();
  const std::size_t calls = game.callCount();
  game.send(R"("action":"viewHandle","id":12,"placement":"default")");
  const std::string hitting = "onGameViewed: Processing view and hitting URL: ";
  EXPECT_EQ(game.linesFrom(lines),
            (std::vector<std::string>{"onGameViewed: External method onGameViewed",
                                      hitting + game.server().url("/v?e=B"),
                                      hitting + game.server().url("/v?e=A")}));
  // Both requests are under way at once, so the server may see them in either order.
  auto targets = game.server().targets();
  std::sort(targets.begin(), targets.end());
  EXPECT_EQ(targets, (std::vector<std::string>{"/v?e=A", "/v?e=B"}));
  EXPECT_EQ(game.methodsFrom(calls), (std::vector<std::string>{"isAppInstalled", "onDataUpdate"}));
}

TEST(GameViewClickTest, AViewOfTwoEntriesWithLinksSendsTwoRequests) {
  HandlerGame game;
  startGame(game);
  game.server().clearLog();
  const std::size_t lines = game.lineCount();
  // "shop" lists q13 only; "home" has no list of its own, so "default" serves (q12, q13).
  game.send(R"("action":"viewHandle","id":13,"placement":"shop")");
  game.send(R"("action":"viewHandle","id":12,"placement":"home")");
  EXPECT_EQ(game.linesFrom(lines),
            (std::vector<std::string>{"onGameViewed: External method onGameViewed",
                                      "onGameViewed: Processing view and hitting URL: " +
                                          game.server().url("/track/view13"),
                                      "onGameViewed: External method onGameViewed",
                                      "onGameViewed: Processing view and hitting URL: " +
                                          game.server().url("/track/view12?a=a1")}));
  EXPECT_EQ(game.server().targets(),
            (std::vector<std::string>{"/track/view13", "/track/view12?a=a1"}));
}

TEST(GameViewClickTest, AViewLinkThatCannotBeDecodedEndsTheView) {
  HandlerGame game;
  const std::string good = percentEncoded(game.server().url("/v"));
  game.writeConfig(twoEntriesGlobal({}, good, {}, "%G0"), kTwoEntriesLocal);
  game.start();
  game.sendSharedData("{}");
  const std::size_t calls = game.callCount();
  game.send(R"("action":"viewHandle","id":12,"placement":"default")");
  // The bad link of the first entry ends the view: the second entry's link is not hit and
  // no update starts.
  EXPECT_EQ(game.server().count("/v"), 0u);
  EXPECT_EQ(game.methodsFrom(calls), std::vector<std::string>{});
}

}  // namespace
}  // namespace zarn::test
