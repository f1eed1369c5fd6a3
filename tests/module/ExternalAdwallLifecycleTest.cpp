#include <gtest/gtest.h>
#include <sys/stat.h>
#include <tovane/MainQueue.h>

#include <algorithm>
#include <atomic>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "src/zarn/FileUtility.h"
#include "src/zarn/ZarnUtils.h"
#include "support/HandlerGame.h"
#include "support/TempDir.h"

namespace zarn::test {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kStateFile = HandlerGame::kStateFile;
const std::string kSetAsidePrefix = "tovane-adwallV2_external_state.json.unreadable-";

const std::string kValidId = "6F1C2A3B-0D4E-4F5A-8B6C-7D8E9F0A1B2C";

const std::string kNativeInfo =
    R"({"nativeInfo":{)"
    R"("12":{"storeIdentifier":"id12","bundleIdentifier":"game12","sharingKey":"group.kolvari"},)"
    R"("13":{"storeIdentifier":"id13","bundleIdentifier":"game13","sharingKey":"group.kolvari"},)"
    R"("42":{"storeIdentifier":"id42","bundleIdentifier":"game42","sharingKey":"group.kolvari"}}})";

// The Features payload of the standard configuration with the given statuses of q12 and
// q13 and the cross-promotion id.
std::string featuresPayload(int q12, int q13, const std::string& xpromoId) {
  const std::string entry13 = R"({"d":"Play Thirteen","gh":13,"re":"50","creatives":{},)"
                              R"("custom":{},"status":)" +
                              std::to_string(q13) + "}";
  return R"({"featureMap":{"default":[)"
         R"({"d":"Play Twelve","gh":12,"re":"100","creatives":{"icon":"https://cdn.example/12.png"},)"
         R"("custom":{"reward":"coins"},"status":)" +
         std::to_string(q12) + "}," + entry13 +
         R"(],"shop":[{"d":"Play Thirteen","gh":13,"re":"10","creatives":{},"custom":{},"status":)" +
         std::to_string(q13) + R"(}]},"xpromoId":")" + xpromoId + R"("})";
}

// The lines of `lines` written by the handler's own operations (not the router's, the file
// storage's or the native-call client's).
std::vector<std::string> handlerLines(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const auto& line : lines) {
    if (line.starts_with("Directory info:") || line.starts_with("App Base Dir:") ||
        line.starts_with("setInitializer:"))
      continue;
    out.push_back(line);
  }
  return out;
}

TEST(ExternalAdwallLifecycleTest, AFreshInstallAsksForSharedDataAndSendsTheFirstPayload) {
  HandlerGame game;
  StandardConfig::write(game);
  game.answerAdvertiserId(boost::json::string(kValidId));
  const std::int64_t before = ZarnUtils::getCurrentTimestamp();
  game.start();

  EXPECT_EQ(game.nativeCalls(), (std::vector<NativeCall>{{"fetchDeviceData", kNativeInfo}}));
  EXPECT_EQ(handlerLines(game.lines()),
            (std::vector<std::string>{"initialize: External method initialize",
                                      "load: External method load",
                                      "onConfigLoaded: External method onConfigLoaded"}));
  // The fresh record is not written before the first update.
  EXPECT_EQ(game.stateFile(), std::nullopt);

  const std::size_t calls = game.callCount();
  game.sendSharedData(
      R"({"allGamesData":null,"crossGameProgress":null,"game_id":"12","last_update":5})");
  EXPECT_EQ(game.nativeCallsFrom(calls),
            (std::vector<NativeCall>{{"getAdvertiserId", "{}"},
                                     {"isAppInstalled", kNativeInfo},
                                     {"onInitialized", featuresPayload(0, 0, kValidId)}}));

  // The update saved the record it sent: the chosen id, the creation time of this run and
  // this game's own quest, which nobody started, as completed before start.
  const auto state = game.stateFile();
  ASSERT_TRUE(state);
  EXPECT_EQ(game.playerText(), state);
  const auto record = boost::json::parse(*state).as_object();
  const std::int64_t ct = record.at("ct").as_int64();
  EXPECT_GE(ct, before);
  EXPECT_LE(ct, ZarnUtils::getCurrentTimestamp());
  EXPECT_EQ(*state, R"({"id":")" + kValidId + R"(","ct":)" + std::to_string(ct) +
                        R"(,"lu":0,"lp":"","prg":{"q42":{"id":"q42","status":4,"params":null}},)"
                        R"("agd":{}})");
}

TEST(ExternalAdwallLifecycleTest, EveryLaterUpdateIsADataUpdateEvenAfterAFailedFirstOne) {
  HandlerGame game;
  StandardConfig::write(game);
  game.start();
  // The first update fails at the installed-app query: nothing reaches the host.
  game.answerInstalled(nullptr);
  std::size_t calls = game.callCount();
  game.sendSharedData("{}");
  EXPECT_EQ(game.methodsFrom(calls), (std::vector<std::string>{"isAppInstalled"}));
  bool initialized = false;
  game.withHandler([&](auto& h) { initialized = h.clientInitialized(); });
  EXPECT_TRUE(initialized);
  // The record was saved all the same, before the query.
  EXPECT_TRUE(game.stateFile());

  game.answerInstalled(boost::json::array{"13"});
  calls = game.callCount();
  game.send(R"("action":"viewHandle","id":77,"placement":"home")");
  game.send(R"("action":"viewHandle","id":77)");
  auto sent = game.nativeCallsFrom(calls);
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[1], (NativeCall{"onDataUpdate", featuresPayload(0, 4, "")}));
  EXPECT_EQ(sent[3], (NativeCall{"onDataUpdate", featuresPayload(0, 4, "")}));
}

struct GateCase {
  const char* name;
  bool config;                       // the cached configuration documents exist
  std::optional<std::string> state;  // the state file before start
  bool sharedData;                   // a "processSharedData" request before the others
  std::vector<std::string> lines;    // the handler's lines for the requests below
  std::vector<std::string> methods;  // the Native calls the requests make
  bool unreachable = false;          // the documents directory cannot be found at start
};

// Each placement operation, a claim and a pause, against the gates.
TEST(ExternalAdwallLifecycleTest, GatesStopEveryOperationWithItsOwnLines) {
  auto gateLines = [](const std::string& why) {
    return std::vector<std::string>{
        "onGameViewed: External method onGameViewed",
        "onGameViewed: " + why,
        "onGameClicked: External method onGameClicked",
        "onGameClicked: " + why,
        "acknowledgeClaim: External method acknowledgeClaim",
        "acknowledgeClaim: " + why,
        "onAppPause: External method onAppPause",
    };
  };
  auto withShare = [](std::vector<std::string> lines, const std::string& share) {
    lines.push_back(share);
    return lines;
  };
  const std::vector<GateCase> cases = {
      {"no configuration",
       false,
       std::nullopt,
       false,
       withShare(gateLines("Config / Player not loaded"),
                 "_shareDataBetweenGames: config / player data not loaded"),
       {}},
      // The documents directory could not be found at start: no record (nor configuration).
      {"no player record",
       true,
       R"({"id":"me"})",
       false,
       withShare(gateLines("Config / Player not loaded"),
                 "_shareDataBetweenGames: config / player data not loaded"),
       {},
       true},
      {"shared data not processed",
       true,
       std::nullopt,
       false,
       withShare(gateLines("Progress not fetched"),
                 "_shareDataBetweenGames: _sharedDataFetched is false"),
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HandlerGame game;
    if (c.config) StandardConfig::write(game);
    if (c.state) game.writeState(*c.state);
    game.harness().failDocumentsLookup(c.unreachable);
    game.start();
    game.harness().failDocumentsLookup(false);
    if (c.sharedData) game.sendSharedData("{}");
    const std::size_t lines = game.lineCount();
    const std::size_t calls = game.callCount();
    game.send(R"("action":"viewHandle","id":12,"placement":"default")");
    game.send(R"("action":"clickHandle","id":12,"placement":"default")");
    game.send(R"("action":"acknowledgeClaim","id":12,"placement":"default")");
    game.send(R"("action":"appPause")");
    EXPECT_EQ(game.linesFrom(lines), c.lines);
    EXPECT_EQ(game.methodsFrom(calls), c.methods);
    // Without a record nothing is ever written; the unreadable file keeps its bytes.
    // The pause saves a loaded record.
    if (c.state) {
      EXPECT_EQ(game.stateFile(), c.state);
    } else {
      EXPECT_EQ(game.stateFile(), game.playerText());
    }
  }
}

TEST(ExternalAdwallLifecycleTest, SharedDataBeforeTheConfigurationIsOnlyLogged) {
  HandlerGame game;
  game.start();
  const std::size_t calls = game.callCount();
  game.sendSharedData("{}");
  EXPECT_EQ(handlerLines(game.lines()),
            (std::vector<std::string>{"initialize: External method initialize",
                                      "load: External method load",
                                      "processSharedData: External method processSharedData"}));
  EXPECT_EQ(game.methodsFrom(calls), std::vector<std::string>{});
  bool fetched = true;
  game.withHandler([&](auto& h) { fetched = h.sharedDataFetched(); });
  EXPECT_FALSE(fetched);
  EXPECT_EQ(game.stateFile(), std::nullopt);
}

TEST(ExternalAdwallLifecycleTest, NoPromotedGamesMeansNoSharedDataAndNoHostData) {
  HandlerGame game;
  // Every quest belongs to another client: the merge completes with no entries and an empty
  // Native game map.
  game.writeConfig(
      R"({"configVersion":1,"quests":{"q12":{"questId":"q12","cli":5,"gh":12}}})",
      R"({"configVersion":1,"features":{"default":{"contents":{"q12":{"enabled":1}}}}})");
  game.start();
  bool loaded = false;
  game.withHandler([&](auto& h) { loaded = h.configLoaded(); });
  EXPECT_TRUE(loaded);
  EXPECT_EQ(game.nativeCalls(), std::vector<NativeCall>{});
}

TEST(ExternalAdwallLifecycleTest, ABadSharedDataReplyStillCountsAsFetched) {
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"not JSON", "{\"allGamesData\":"},
      {"not an object", "[1,2]"},
      {"all-games data of the wrong kind", R"({"allGamesData":5,"crossGameProgress":null})"},
      {"progress of the wrong kind", R"({"crossGameProgress":{}})"},
  };
  for (const auto& [name, params] : cases) {
    SCOPED_TRACE(name);
    HandlerGame game;
    StandardConfig::write(game);
    game.start();
    const std::size_t calls = game.callCount();
    game.sendSharedData(params);
    // Nothing of the reply was applied (no id was chosen), yet this game's own quest was
    // settled and the host got its first data.
    EXPECT_EQ(game.nativeCallsFrom(calls),
              (std::vector<NativeCall>{{"isAppInstalled", kNativeInfo},
                                       {"onInitialized", featuresPayload(0, 0, "")}}));
    EXPECT_EQ(game.progressText("q42"), R"({"id":"q42","status":4,"params":null})");
  }
}

// The names of the documents directory that hold a state file set aside, oldest first.
std::vector<std::string> setAsideNames(HandlerGame& game) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(game.harness().documentsDir())) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(kSetAsidePrefix)) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A state file that cannot be read or decoded is moved aside under a name of its own and the
// game goes on as with no file: a fresh record made now, shared data requested, the host's
// data sent and a new state file written at the next save.
TEST(ExternalAdwallLifecycleTest, AStateFileThatCannotBeReadIsSetAsideAndAFreshRecordServes) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;  // the state file before start
    bool regular = true;                        // a regular file, whose bytes are kept
  };
  auto text = [](std::string content) {
    return [content](const fs::path& file) { std::ofstream(file, std::ios::binary) << content; };
  };
  const TempDir outside;
  const fs::path secret = outside.path() / "secret.json";
  std::ofstream(secret) << R"({"id":"elsewhere"})";
  const std::vector<Case> cases = {
      {"broken JSON", text(R"({"id":"x","ct":)")},
      {"not an object", text("[]")},
      {"ct as text", text(R"({"ct":"1700000000"})")},
      {"params holding a number", text(R"({"prg":{"q12":{"id":"q12","status":1,"params":[5]}}})")},
      {"agd value not a list", text(R"({"agd":{"12":"v1"}})")},
      {"not UTF-8", text("{\"id\":\"\xC3\x28\"}")},
      {"nested too deep", text(std::string(2000, '[') + std::string(2000, ']'))},
      {"an unknown key nested too deep",
       text(R"({"x":)" + std::string(2000, '[') + std::string(2000, ']') + "}")},
      {"huge and unfinished", text(R"({"id":")" + std::string(10 << 20, 'a'))},
      {"larger than the limit",
       [](const fs::path& file) {
         { std::ofstream(file, std::ios::binary) << "{}"; }
         fs::resize_file(file, FileUtility::kMaxFileSize + 1);
       }},
      {"a directory", [](const fs::path& file) { fs::create_directory(file); }, false},
      {"a FIFO", [](const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, false},
      {"a link out of the directory",
       [&secret](const fs::path& file) { fs::create_symlink(secret, file); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HandlerGame game;
    StandardConfig::write(game);
    const fs::path state = game.harness().documentsDir() / ("tovane-" + std::string(kStateFile));
    c.make(state);
    const std::uintmax_t size = c.regular ? fs::file_size(state) : 0;
    const std::string head = c.regular ? game.stateFile()->substr(0, 64) : "";
    const std::int64_t before = ZarnUtils::getCurrentTimestamp();
    game.start();

    // Moved aside, whole, under the state name and the time.
    const auto aside = setAsideNames(game);
    ASSERT_EQ(aside.size(), 1u);
    const std::int64_t seconds = std::stoll(aside[0].substr(kSetAsidePrefix.size()));
    EXPECT_GE(seconds, before);
    EXPECT_LE(seconds, ZarnUtils::getCurrentTimestamp() + 8);
    const fs::path moved = game.harness().documentsDir() / aside[0];
    if (c.regular) {
      EXPECT_EQ(fs::file_size(moved), size);
      std::ifstream in(moved, std::ios::binary);
      std::string start(head.size(), '\0');
      in.read(start.data(), static_cast<std::streamsize>(start.size()));
      EXPECT_EQ(start, head);
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(state)));
    const std::vector<std::string> lines = game.lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.starts_with("load: "); }),
              2);
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "load: State file unreadable, moved aside to " + aside[0]),
              lines.end());

    // Then as with no file at all.
    std::int64_t ct = -1;
    game.withHandler([&](auto& h) { ct = h.playerData().value().ct; });
    EXPECT_GE(ct, before);
    EXPECT_EQ(game.nativeCalls(), (std::vector<NativeCall>{{"fetchDeviceData", kNativeInfo}}));
    const std::size_t calls = game.callCount();
    game.sendSharedData("{}");
    EXPECT_EQ(game.methodsFrom(calls),
              (std::vector<std::string>{"isAppInstalled", "onInitialized"}));
    EXPECT_EQ(game.stateFile(), game.playerText());
    EXPECT_FALSE(fs::is_symlink(state));
  }
  std::ifstream in(secret);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), R"({"id":"elsewhere"})");
}

// Of the state files set aside only the newest three are kept.
TEST(ExternalAdwallLifecycleTest, OnlyTheNewestThreeSetAsideStateFilesAreKept) {
  HandlerGame game;
  StandardConfig::write(game);
  for (const char* seconds : {"100", "400", "200", "300"})
    game.writeFile(std::string(kStateFile) + ".unreadable-" + seconds, seconds);
  game.writeFile(std::string(kStateFile) + ".unreadable-notanumber", "kept");
  game.writeState("{broken");
  game.start();
  const auto aside = setAsideNames(game);
  ASSERT_EQ(aside.size(), 4u);
  EXPECT_EQ(std::count(aside.begin(), aside.end(), kSetAsidePrefix + "100"), 0);
  EXPECT_EQ(std::count(aside.begin(), aside.end(), kSetAsidePrefix + "200"), 0);
  EXPECT_EQ(game.readFile(std::string(kStateFile) + ".unreadable-300"), "300");
  EXPECT_EQ(game.readFile(std::string(kStateFile) + ".unreadable-400"), "400");
  EXPECT_EQ(game.readFile(std::string(kStateFile) + ".unreadable-notanumber"), "kept");
  const auto now = std::find_if(aside.begin(), aside.end(), [](const std::string& name) {
    return name.size() - kSetAsidePrefix.size() >= 10;
  });
  ASSERT_NE(now, aside.end());
  EXPECT_EQ(game.readFile(now->substr(std::string_view("tovane-").size())), "{broken");
}

// The copy just set aside is kept even when the clock was set back behind older copies, and
// only plain files are ever removed.
TEST(ExternalAdwallLifecycleTest, TheCopyJustSetAsideIsKeptWhateverTheClockSays) {
  HandlerGame game;
  StandardConfig::write(game);
  for (const char* seconds : {"99999999990", "99999999991", "99999999992"})
    game.writeFile(std::string(kStateFile) + ".unreadable-" + seconds, seconds);
  const fs::path directory = game.harness().documentsDir() / (kSetAsidePrefix + "50");
  fs::create_directory(directory);
  std::ofstream(directory / "inside") << "x";
  game.writeState("{broken");
  game.start();
  const auto aside = setAsideNames(game);
  EXPECT_EQ(std::count(aside.begin(), aside.end(), kSetAsidePrefix + "99999999990"), 0);
  EXPECT_EQ(game.readFile(std::string(kStateFile) + ".unreadable-99999999991"), "99999999991");
  EXPECT_EQ(game.readFile(std::string(kStateFile) + ".unreadable-99999999992"), "99999999992");
  EXPECT_TRUE(fs::exists(directory / "inside"));
  const auto now = std::find_if(aside.begin(), aside.end(), [](const std::string& name) {
    return name.size() - kSetAsidePrefix.size() == 10;
  });
  ASSERT_NE(now, aside.end());
  EXPECT_EQ(game.readFile(now->substr(std::string_view("tovane-").size())), "{broken");
}

// A state file that cannot be moved aside is kept as it is: the game runs on a fresh record,
// the host gets its data, and the file is never written over.
TEST(ExternalAdwallLifecycleTest, AStateFileThatCannotBeMovedIsNeverWrittenOver) {
  HandlerGame game;
  StandardConfig::write(game);
  // Every name it could be moved to is taken.
  const std::int64_t now = ZarnUtils::getCurrentTimestamp();
  for (std::int64_t s = now - 1; s < now + 60; ++s) {
    const fs::path taken = game.harness().documentsDir() / (kSetAsidePrefix + std::to_string(s));
    fs::create_directory(taken);
    std::ofstream(taken / "inside") << "x";
  }
  game.writeState("{broken");
  game.start();
  const std::vector<std::string> lines = game.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "load: State file unreadable and could not be moved aside; it is kept and "
                      "not written in this run"),
            lines.end());
  const std::size_t calls = game.callCount();
  game.sendSharedData("{}");
  game.send(R"("action":"clickHandle","id":12,"placement":"default")");
  game.send(R"("action":"appPause")");
  EXPECT_EQ(game.methodsFrom(calls).at(1), "onInitialized");
  EXPECT_EQ(game.progressText("q12"), R"({"id":"q12","status":1,"params":["42","default"]})");
  EXPECT_EQ(game.stateFile(), "{broken");
  EXPECT_EQ(setAsideNames(game).size(), 61u);
}

TEST(ExternalAdwallLifecycleTest, AStoredRecordIsReadAndWrittenBackInItsFixedForm) {
  HandlerGame game;
  StandardConfig::write(game);
  game.writeState(
      R"({"agd":{"12":["12","v1",null]},"prg":{"q13":{"params":null,"status":2.9,"id":"q13"},)"
      R"("gone":null},"lp":"p","lu":3,"ct":-1.5,"id":"me","extra":1})");
  game.start();
  game.send(R"("action":"appPause")");
  EXPECT_EQ(game.stateFile(),
            R"({"id":"me","ct":-1,"lu":3,"lp":"p","prg":{"q13":{"id":"q13","status":2,)"
            R"("params":[]},"gone":null},"agd":{"12":["12","v1",null]}})");
}

// A handler that a second "initialize" installs after the merge is told that the
// configuration stands once its load is done: it asks for the shared data again and the host
// gets data again, starting over with "onInitialized".
TEST(ExternalAdwallLifecycleTest, ASecondInitializeAfterTheMergeStartsOverWithSharedData) {
  HandlerGame game;
  StandardConfig::write(game);
  game.answerAdvertiserId(boost::json::string(kValidId));
  game.start();
  game.sendSharedData(R"({"allGamesData":""})");
  game.send(R"("action":"clickHandle","id":12,"placement":"default")");
  ASSERT_EQ(game.methodsFrom(0).back(), "onDataUpdate");

  const std::size_t lines = game.lineCount();
  std::size_t calls = game.callCount();
  game.start();
  EXPECT_EQ(handlerLines(game.linesFrom(lines)),
            (std::vector<std::string>{"initialize: External method initialize",
                                      "load: External method load",
                                      "onConfigLoaded: External method onConfigLoaded"}));
  EXPECT_EQ(game.nativeCallsFrom(calls),
            (std::vector<NativeCall>{{"fetchDeviceData", kNativeInfo}}));

  // The new handler took the saved state: the started quest and the id.
  calls = game.callCount();
  game.sendSharedData("{}");
  EXPECT_EQ(game.nativeCallsFrom(calls),
            (std::vector<NativeCall>{{"isAppInstalled", kNativeInfo},
                                     {"onInitialized", featuresPayload(1, 0, kValidId)}}));
  calls = game.callCount();
  game.send(R"("action":"viewHandle","id":13,"placement":"shop")");
  EXPECT_EQ(game.methodsFrom(calls), (std::vector<std::string>{"isAppInstalled", "onDataUpdate"}));
}

}  // namespace
}  // namespace zarn::test

namespace zarn::test {
namespace {

// The status the host is shown for each entry: one promoted game (and quest) per row.
TEST(ExternalAdwallLifecycleTest, TheHostSeesEachQuestByTheStatusRule) {
  struct Row {
    const char* name;
    std::optional<std::string> progress;  // the entry's value in `prg`; none: no entry
    bool installed;
    int shown;
    bool installedAsNumber = false;  // the bridge lists the game as a number, not as text
  };
  const std::vector<Row> rows = {
      {"no entry", std::nullopt, false, 0},
      {"no entry, installed", std::nullopt, true, 4},
      {"not started, installed", R"({"status":0})", true, 4},
      {"started, installed", R"({"status":1,"params":["42","p"]})", true, 1},
      {"completed here", R"({"status":2,"params":["42","p"]})", false, 2},
      {"completed here, installed", R"({"status":2,"params":["42"]})", true, 2},
      {"completed, started elsewhere", R"({"status":2,"params":["12","p"]})", false, 4},
      {"completed, game id written otherwise", R"({"status":2,"params":["042","p"]})", false, 4},
      {"claimed here", R"({"status":3,"params":["42","p"]})", false, 3},
      {"claimed without params", R"({"status":3,"params":[]})", false, 4},
      {"claimed with params null", R"({"status":3,"params":null})", false, 4},
      {"completed before start", R"({"status":4})", false, 4},
      {"a status from elsewhere", R"({"status":7})", true, 7},
      {"an empty entry", "null", false, 0},
      {"an empty entry, installed", "null", true, 4},
      {"no entry, installed as a number", std::nullopt, true, 4, true},
  };
  std::string quests;
  std::string contents;
  std::string progress;
  boost::json::array installed;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::string id = "s" + std::to_string(i);
    const std::string gh = std::to_string(200 + i);
    quests += std::string(i ? "," : "") + R"(")" + id + R"(":{"questId":")" + id +
              R"(","cli":1,"gh":)" + gh + "}";
    contents += std::string(i ? "," : "") + R"(")" + id + R"(":{"enabled":1,"priority":)" +
                std::to_string(i) + "}";
    if (rows[i].progress)
      progress +=
          std::string(progress.empty() ? "" : ",") + R"(")" + id + R"(":)" + *rows[i].progress;
    if (rows[i].installed && rows[i].installedAsNumber) {
      installed.emplace_back(static_cast<std::int64_t>(200 + i));
    } else if (rows[i].installed) {
      installed.emplace_back(gh);
    }
  }
  HandlerGame game;
  game.writeConfig(R"({"quests":{)" + quests + "}}",
                   R"({"features":{"default":{"contents":{)" + contents + "}}}}");
  game.writeState(R"({"prg":{)" + progress + "}}");
  game.answerInstalled(installed);
  game.start();
  const std::size_t calls = game.callCount();
  game.sendSharedData("{}");
  const auto sent = game.nativeCallsFrom(calls);
  ASSERT_EQ(sent.size(), 2u);
  ASSERT_EQ(sent[1].method, "onInitialized");
  const auto payload = boost::json::parse(sent[1].args).as_object();
  const auto& list = payload.at("featureMap").at("default").as_array();
  ASSERT_EQ(list.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].name);
    EXPECT_EQ(list[i].at("gh").as_int64(), static_cast<std::int64_t>(200 + i));
    EXPECT_EQ(list[i].at("status").as_int64(), rows[i].shown);
  }
  // Showing a status changes no entry.
  EXPECT_EQ(game.stateFile(), game.playerText());
  EXPECT_NE(game.stateFile()->find(R"("s6":{"id":"","status":2,"params":["12","p"]})"),
            std::string::npos);
}

}  // namespace
}  // namespace zarn::test

namespace zarn::test {
namespace {

TEST(ExternalAdwallLifecycleTest, AnEmptyStateFileGivesAFreshRecordAndAnEmptyObjectADefaultOne) {
  for (const bool empty : {true, false}) {
    SCOPED_TRACE(empty ? "empty file" : "empty object");
    HandlerGame game;
    game.writeState(empty ? "" : "{}");
    const std::int64_t before = ZarnUtils::getCurrentTimestamp();
    game.start();
    std::int64_t ct = -1;
    game.withHandler([&](auto& h) { ct = h.playerData().value().ct; });
    if (empty) {
      EXPECT_GE(ct, before);
      EXPECT_LE(ct, ZarnUtils::getCurrentTimestamp());
    } else {
      EXPECT_EQ(ct, 0);
    }
    // Nothing is written before an update or a pause.
    EXPECT_EQ(game.stateFile(), empty ? "" : "{}");
  }
}

// readData cannot tell a missing file from one it could not reach. A state file that exists
// while the documents directory cannot be looked up is not replaced by a fresh record: the
// handler runs without one and the file keeps the player's progress.
TEST(ExternalAdwallLifecycleTest, AStateFileThatCouldNotBeReachedIsNotReplaced) {
  HandlerGame game;
  StandardConfig::write(game);
  const std::string state = R"({"id":"me","prg":{"q12":{"id":"q12","status":1,"params":["42"]}}})";
  game.writeState(state);
  game.harness().failDocumentsLookup(true);
  game.start();
  game.harness().failDocumentsLookup(false);
  game.send(R"("action":"appPause")");
  EXPECT_EQ(game.playerText(), std::nullopt);
  EXPECT_EQ(game.stateFile(), state);
}

}  // namespace
}  // namespace zarn::test

namespace zarn::test {
namespace {

TEST(ExternalAdwallLifecycleTest, AResumeAsksForTheSharedDataAgainAndItsAnswerIsADataUpdate) {
  HandlerGame game;
  StandardConfig::write(game);
  game.start();
  game.sendSharedData("{}");
  const std::size_t lines = game.lineCount();
  const std::size_t calls = game.callCount();
  game.send(R"("action":"showAdwall","source":"menu")");
  game.send(R"("action":"appResume")");
  EXPECT_EQ(game.linesFrom(lines),
            (std::vector<std::string>{"showAdwall: External method showAdwall",
                                      "onAppResume: External method onAppResume"}));
  EXPECT_EQ(game.nativeCallsFrom(calls),
            (std::vector<NativeCall>{{"fetchDeviceData", kNativeInfo}}));
  game.sendSharedData("{}");
  EXPECT_EQ(game.methodsFrom(calls),
            (std::vector<std::string>{"fetchDeviceData", "isAppInstalled", "onDataUpdate"}));
}

TEST(ExternalAdwallLifecycleTest, AResumeWithoutAPlayerRecordAsksForNothing) {
  HandlerGame game;
  StandardConfig::write(game);
  game.writeState("[");
  game.harness().failDocumentsLookup(true);
  game.start();
  game.harness().failDocumentsLookup(false);
  game.send(R"("action":"appResume")");
  EXPECT_EQ(game.nativeCalls(), std::vector<NativeCall>{});
}

// Outside "staging" the handler's road prints nothing at all.
TEST(ExternalAdwallLifecycleTest, InProdTheHandlerPrintsNothing) {
  HandlerGame game({42, 1, 100}, "prod");
  StandardConfig::write(game);
  game.start();
  game.sendSharedData(R"({"allGamesData":null})");
  game.send(R"("action":"clickHandle","id":12,"placement":"default")");
  game.send(R"("action":"viewHandle","id":12,"placement":"default")");
  game.send(R"("action":"acknowledgeClaim","id":12)");
  game.send(R"("action":"appPause")");
  EXPECT_EQ(game.methodsFrom(0).at(0), "fetchDeviceData");
  EXPECT_EQ(game.lines(), std::vector<std::string>{});
}

}  // namespace
}  // namespace zarn::test

namespace zarn::test {
namespace {

// A pause that arrives while the load waits for the state file finds no record: nothing is
// written, and the record loaded afterwards is the stored one.
TEST(ExternalAdwallLifecycleTest, APauseDuringTheLoadWritesNothing) {
  HandlerGame game;
  StandardConfig::write(game);
  const std::string state = R"({ "id" : "me" })";  // any save would write it compactly
  game.writeState(state);
  // The documents-directory lookup runs on the platform's main queue: hold it there.
  std::promise<void> release;
  std::shared_future<void> held = release.get_future().share();
  tovane::MainQueue::instance().post([held] { held.wait(); });
  game.harness().send(game.initRequest());
  game.harness().send(R"({"route":"zarn","controller":"adwall","action":"appPause"})");
  game.harness().sync([] {});
  release.set_value();
  game.settle();

  const auto lines = handlerLines(game.lines());
  const auto pause =
      std::find(lines.begin(), lines.end(), "onAppPause: External method onAppPause");
  const auto loaded =
      std::find(lines.begin(), lines.end(), "onConfigLoaded: External method onConfigLoaded");
  ASSERT_NE(pause, lines.end());
  ASSERT_NE(loaded, lines.end());
  EXPECT_LT(pause, loaded);
  EXPECT_EQ(*(pause + 1), "_shareDataBetweenGames: config / player data not loaded");
  EXPECT_EQ(game.stateFile(), state);
  std::string id;
  game.withHandler([&](auto& h) { id = h.playerData().value().id; });
  EXPECT_EQ(id, "me");
}

}  // namespace
}  // namespace zarn::test

namespace zarn::test {
namespace {

// A second "initialize" while one save is being written and a newer one waits: the new
// handler reads the newest save, so the click it holds is not written over.
TEST(ExternalAdwallLifecycleTest, ASecondInitializeReadsTheNewestSave) {
  HandlerGame game;
  StandardConfig::write(game);
  game.start();
  game.sendSharedData("{}");
  ASSERT_EQ(game.progressText("q12"), "missing");

  // Hold the worker thread that writes files.
  std::promise<void> release;
  std::shared_future<void> held = release.get_future().share();
  std::promise<void> holding;
  game.harness().engine().postBlocking([&holding, held] {
    holding.set_value();
    held.wait();
  });
  holding.get_future().wait();
  const std::size_t calls = game.callCount();
  game.harness().request(R"({"route":"zarn","controller":"adwall","action":"appPause"})");
  game.harness().request(
      R"({"route":"zarn","controller":"adwall","action":"clickHandle","id":12,"placement":"default"})");
  // The click's update has saved (its write waits) and sent the host its data.
  ASSERT_TRUE(game.harness().waitForCalls(calls + 3));
  game.harness().request(game.initRequest());
  release.set_value();
  game.settle();

  const std::string started = R"({"id":"q12","status":1,"params":["42","default"]})";
  EXPECT_EQ(game.progressText("q12"), started);
  game.sendSharedData("{}");
  ASSERT_TRUE(game.stateFile());
  EXPECT_NE(game.stateFile()->find(started), std::string::npos) << *game.stateFile();
}

}  // namespace
}  // namespace zarn::test

namespace zarn::test {
namespace {

// A state save that fails (a full disk) leaves the record unsaved: it is tried again on a
// short timer until one lands, and one debug line names the first failure. A claim whose
// save failed so reaches the file, so the next start does not pay the reward again.
TEST(ExternalAdwallLifecycleTest, AFailedSaveIsTriedAgainUntilItLands) {
  struct Case {
    const char* name;
    std::optional<std::string> state;   // the state file before start
    std::vector<std::string> requests;  // made while every save fails
    std::string saved;                  // what the file then holds once the disk has room
  };
  const std::vector<Case> cases = {
      {"a click and a view",
       std::nullopt,
       {R"("action":"clickHandle","id":12,"placement":"default")",
        R"("action":"viewHandle","id":13,"placement":"shop")"},
       R"("q12":{"id":"q12","status":1,"params":["42","default"]})"},
      {"a claim",
       R"({"prg":{"q12":{"id":"q12","status":2,"params":["42","default"]}}})",
       {R"("action":"acknowledgeClaim","id":12,"placement":"default")"},
       R"("q12":{"id":"q12","status":3,"params":["42","default"]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HandlerGame game;
    StandardConfig::write(game);
    if (c.state) game.writeState(*c.state);
    game.start();
    game.sendSharedData("{}");
    const std::optional<std::string> before = game.stateFile();
    ASSERT_TRUE(before);
    auto full = std::make_shared<std::atomic<bool>>(true);
    game.harness().sync([full] {
      FileUtility::setWriteFault([full](FileUtility::WriteStep step, std::string_view name) {
        return step == FileUtility::WriteStep::kWrite && name == HandlerGame::kStateFile &&
                       full->load()
                   ? ENOSPC
                   : 0;
      });
    });
    auto saveLines = [&game] {
      std::vector<std::string> out;
      for (const auto& line : game.lines())
        if (line.starts_with("savePlayerData:")) out.push_back(line);
      return out;
    };
    auto tick = [&game] {
      game.harness().clock().advance(std::chrono::seconds(5));
      game.settle();
    };

    for (const auto& request : c.requests) game.send(request);
    tick();
    EXPECT_EQ(game.stateFile(), before);
    const auto lines = saveLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("savePlayerData: State save failed, retrying e=")) << lines[0];
    EXPECT_NE(lines[0].find("No space left on device"), std::string::npos) << lines[0];

    // The disk has room again: the next tick writes the current record.
    full->store(false);
    tick();
    EXPECT_EQ(game.stateFile(), game.playerText());
    EXPECT_NE(game.stateFile()->find(c.saved), std::string::npos) << *game.stateFile();
    // Once saved, the timer writes nothing more.
    game.writeState("left alone");
    tick();
    EXPECT_EQ(game.stateFile(), "left alone");
    EXPECT_EQ(saveLines().size(), 1u);
  }
}

}  // namespace
}  // namespace zarn::test
