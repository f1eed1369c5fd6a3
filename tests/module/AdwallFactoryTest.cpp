/*
 * Checks how AdwallFactory decides when to fetch its global and local configuration, what it
 * accepts and stores, and when a handler hears that the configuration is loaded. A test starts a
 * ConfigServer, seeds cache files through a FactoryRun and sends an initialize request. It then
 * compares the requests the server counted, the cache files, the factory's state and the calls the
 * handler received. Replies and cache files have to be in place before the request goes out,
 * because the first check already depends on them; later ticks drive the retries.
 */
#include <gtest/gtest.h>
#include <tovane/Console.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "src/zarn/models/adwall/AdwallFactory.h"
#include "support/ConfigServer.h"

namespace zarn::test {
namespace {

using Reply = TestHttpsServer::Reply;

Reply reply(unsigned status, std::string body, std::string contentType = "application/json") {
  Reply r;
  r.status = status;
  r.body = std::move(body);
  r.contentType = std::move(contentType);
  return r;
}

const std::string kGlobalFile(AdwallFactory::kGlobalCacheFile);
const std::string kLocalFile(AdwallFactory::kLocalCacheFile);

// The smallest version answer the tests need. versionDoc(6) gives {"name":"xpromo","version":6},
// and that number is weighed against the configVersion of the stored and of the downloaded
// document.
std::string versionDoc(std::int64_t version) {
  return R"({"name":"xpromo","version":)" + std::to_string(version) + "}";
}

// A global document whose one quest is offered to client 7 in game 12.
std::string globalDoc(std::int64_t configVersion) {
  return R"({"configVersion":)" + std::to_string(configVersion) +
         R"(,"quests":{"q1":{"questId":"q1","cli":7,"gh":12,"pa":{"appId":"a12"}}}})";
}

// Enables q1, the same key that globalDoc offers, so that the two documents together make quests
// available. The global document alone does not, as BadLocalCacheFileLeavesTheGlobalOneRead shows.
std::string localDoc(std::int64_t configVersion) {
  return R"({"configVersion":)" + std::to_string(configVersion) +
         R"(,"features":{"default":{"contents":{"q1":{"enabled":1}}}}})";
}

// Lines of `lines` that begin with `prefix`.
std::size_t linesStartingWith(const std::vector<std::string>& lines, const std::string& prefix) {
  // Searching backwards from position 0 can match only at the very start, so this is a prefix test
  // that does not scan the rest of a long line.
  return std::count_if(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
}

// Ends at "e=" because the text after it depends on the error. Tests count lines with this prefix
// instead of comparing whole lines.
const std::string kGlobalError = "DEBUG LOG kolvari.zarn: ERROR!! Global config load failed e=";

// A copy of the factory's state that a test can compare after the factory has moved on. An empty
// globalVersion means that no global document is loaded, which differs from a loaded document with
// version 0.
struct FactoryState {
  std::optional<std::int64_t> globalVersion;
  bool questsAvailable = false;
};

// Reads the singleton inside the harness's sync call and returns plain values, so no test holds a
// pointer into globalConfig, which a later load may replace.
FactoryState stateOf(FactoryRun& run) {
  FactoryState s;
  run.harness().sync([&] {
    auto& factory = AdwallFactory::instance();
    if (factory.globalConfig) s.globalVersion = factory.globalConfig->configVersion;
    s.questsAvailable = factory.areAdwallQuestsAvailable();
  });
  return s;
}

// The global path depends on the environment alone, while the local one adds the game id and then
// the client id. The negative ids show that they go into the path as they are: {-5, -1, 1} asks
// for prod/-5/-1/version.json.
TEST(AdwallFactoryTest, RequestsTheDocumentsOfTheEnvironmentAndTheGame) {
  struct Case {
    const char* env;
    GameIds ids;
    std::vector<std::string> targets;
  };
  const std::vector<Case> cases = {
      {"staging",
       {42, 7, 1},
       {"/kv_core_web/zarn/external/staging/version.json",
        "/kv_core_web/zarn/external/staging/42/7/version.json"}},
      {"prod",
       {-5, -1, 1},
       {"/kv_core_web/zarn/external/prod/version.json",
        "/kv_core_web/zarn/external/prod/-5/-1/version.json"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.env);
    // A new server and run for each case keep the counts of one case out of the next. The server
    // is declared first, so it is destroyed last and outlives the run that talks to it.
    ConfigServer cs;
    FactoryRun run(c.env, c.ids);
    run.start(run.initRequest());
    auto targets = cs.server.targets();
    auto expected = c.targets;
    // The two version requests have no fixed order, so both lists are sorted before they are
    // compared. Equality still catches a missing, extra or repeated request.
    std::sort(targets.begin(), targets.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(targets, expected);
  }
}

// A download happens when the server's version is greater than the stored one, with a missing or
// negative stored version counted as 0. Stored -2 against server 0 compares 0 with 0 and downloads
// nothing; against server 1 it downloads. Global and local get the same numbers here, so both must
// decide alike.
TEST(AdwallFactoryTest, DownloadsOnlyWhatTheServerNamesNewer) {
  struct Case {
    const char* name;
    std::optional<std::int64_t> stored;
    std::int64_t server;
    bool download;
    const char* env;
  };
  const std::vector<Case> cases = {
      {"equal versions", 5, 5, false, "staging"},
      {"newer on the server", 5, 6, true, "prod"},
      {"nothing stored, server 1", std::nullopt, 1, true, "staging"},
      {"nothing stored, server 0", std::nullopt, 0, false, "prod"},
      {"nothing stored, server negative", std::nullopt, -3, false, "staging"},
      {"a negative stored version counts as 0", -2, 0, false, "prod"},
      {"a negative stored version is older than 1", -2, 1, true, "staging"},
  };
  // Spacing, escapes and non-ASCII text that a re-encoding would change.
  auto globalBody = [](std::int64_t v) {
    return "{ \"configVersion\" : " + std::to_string(v) +
           " ,\n \"quests\" : {\"q\\u0031\":{\"questId\":\"q1\",\"d\":\"caf\xC3\xA9\"}} }\n";
  };
  auto localBody = [](std::int64_t v) {
    return "{\"features\":{},   \"configVersion\":" + std::to_string(v) + "}";
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ConfigServer cs;
    FactoryRun run(c.env);
    for (const auto& path : {run.globalPath("version.json"), run.localPath("version.json")})
      cs.server.set(path, 200, versionDoc(c.server));
    cs.server.set(run.globalPath("config.json"), 200, globalBody(c.server));
    cs.server.set(run.localPath("config.json"), 200, localBody(c.server));
    // With nothing stored this text carries version 0, but it is not written to disk in that case.
    // The expectations below then look for a missing file, not for this text.
    const std::string storedGlobal =
        R"({"configVersion":)" + std::to_string(c.stored.value_or(0)) + "}";
    const std::string storedLocal = storedGlobal;
    if (c.stored) {
      run.writeCache(kGlobalFile, storedGlobal);
      run.writeCache(kLocalFile, storedLocal);
    }

    run.start(run.initRequest());

    // One download means exactly one request for config.json. Without a download the count must be
    // 0, so fetching the file and then discarding it would fail as well.
    EXPECT_EQ(cs.server.count(run.globalPath("config.json")), c.download ? 1u : 0u);
    EXPECT_EQ(cs.server.count(run.localPath("config.json")), c.download ? 1u : 0u);
    if (c.download) {
      // The cache holds the body byte for byte.
      EXPECT_EQ(run.readCache(kGlobalFile), globalBody(c.server));
      EXPECT_EQ(run.readCache(kLocalFile), localBody(c.server));
      EXPECT_EQ(stateOf(run).globalVersion, c.server);
    } else {
      EXPECT_EQ(run.readCache(kGlobalFile),
                c.stored ? std::optional<std::string>(storedGlobal) : std::nullopt);
      EXPECT_EQ(run.readCache(kLocalFile),
                c.stored ? std::optional<std::string>(storedLocal) : std::nullopt);
      // Counting a negative version as 0 affects the comparison and not the loaded document: with
      // -2 stored and 0 on the server, the factory still reports -2.
      EXPECT_EQ(stateOf(run).globalVersion, c.stored);
    }
  }
}

// The numbers differ between the two documents so that a mix-up shows. With local 2 stored and 3
// on the server, while global stands at 5, comparing the local answer with the global version
// would skip a download that is due. With 9 and 4, a download checked against the other document's
// version would be refused.
TEST(AdwallFactoryTest, EachDocumentIsDecidedAndAcceptedByItsOwnVersionDocument) {
  struct Case {
    const char* name;
    std::optional<std::int64_t> storedGlobal, storedLocal;
    std::int64_t serverGlobal, serverLocal;
    bool globalDownload, localDownload;
  };
  const std::vector<Case> cases = {
      {"only the local version is newer", std::nullopt, std::nullopt, 0, 6, false, true},
      {"only the global version is newer", std::nullopt, std::nullopt, 6, 0, true, false},
      {"local newer than its stored copy", 5, 2, 5, 3, false, true},
      {"global newer than its stored copy", 2, 5, 3, 5, true, false},
      {"both newer, each with its own number", 1, 1, 9, 4, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ConfigServer cs;
    FactoryRun run("staging");
    if (c.storedGlobal) run.writeCache(kGlobalFile, globalDoc(*c.storedGlobal));
    if (c.storedLocal) run.writeCache(kLocalFile, localDoc(*c.storedLocal));
    cs.server.set(run.globalPath("version.json"), 200, versionDoc(c.serverGlobal));
    cs.server.set(run.localPath("version.json"), 200, versionDoc(c.serverLocal));
    // Each download carries the version its own version document names.
    cs.server.set(run.globalPath("config.json"), 200, globalDoc(c.serverGlobal));
    cs.server.set(run.localPath("config.json"), 200, localDoc(c.serverLocal));

    run.start(run.initRequest());

    EXPECT_EQ(cs.server.count(run.globalPath("config.json")), c.globalDownload ? 1u : 0u);
    EXPECT_EQ(cs.server.count(run.localPath("config.json")), c.localDownload ? 1u : 0u);
    if (c.globalDownload) {
      EXPECT_EQ(run.readCache(kGlobalFile), globalDoc(c.serverGlobal));
    }
    if (c.localDownload) {
      EXPECT_EQ(run.readCache(kLocalFile), localDoc(c.serverLocal));
    }
  }
}

// The local document has the right version, 4, but an array where features needs an object, so
// decoding alone is what refuses it. The global version is 0, which keeps the global document out
// of play and its error line at zero.
TEST(AdwallFactoryTest, ALocalConfigurationThatDoesNotDecodeLogsTheLocalErrorLine) {
  const std::string localError = "DEBUG LOG kolvari.zarn: ERROR!! Local config load failed e=";
  for (const char* env : {"staging", "prod"}) {
    SCOPED_TRACE(env);
    // Declared before the server and the run, so the capture is destroyed after them and also
    // covers what they log while shutting down.
    tovane::ConsoleCapture console;
    ConfigServer cs;
    FactoryRun run(env);
    cs.server.set(run.globalPath("version.json"), 200, versionDoc(0));
    cs.server.set(run.localPath("version.json"), 200, versionDoc(4));
    cs.server.set(run.localPath("config.json"), 200, R"({"configVersion":4,"features":[]})");

    run.start(run.initRequest());

    EXPECT_EQ(cs.server.count(run.localPath("config.json")), 1u);
    // A document that fails to decode must not reach the cache, in prod as well as in staging. The
    // environment changes only whether the line is logged.
    EXPECT_EQ(run.readCache(kLocalFile), std::nullopt);
    const bool staging = std::string(env) == "staging";
    EXPECT_EQ(linesStartingWith(console.lines(), localError), staging ? 1u : 0u);
    EXPECT_EQ(linesStartingWith(console.lines(), kGlobalError), 0u);
  }
}

// Builds balanced arrays, so the text is valid JSON whatever its depth: nested(3) gives [[[]]].
std::string nested(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

// Each case runs in three steps: a bad answer at start, the same answer at the next tick, then a
// good one. A bad version answer causes the version to be asked for again. A bad configuration
// causes only config.json to be asked for again, because the version already received is kept.
TEST(AdwallFactoryTest, BadAnswersAreDroppedAndAskedForAgainAtTheNextTick) {
  enum class Target { kVersion, kConfig };
  // errorLine is set apart from the drop itself, because some answers are dropped without that
  // line: the ones that are not UTF-8 and the one over the size limit expect none even in staging.
  struct Case {
    const char* name;
    Target target;
    std::optional<Reply> reply;  // nothing: the server is stopped
    const char* env = "staging";
    // The "ERROR!!" line of a configuration that does not decode.
    bool errorLine = false;
    // A version answer that is a JSON object stands for the rest of the run.
    bool versionStands = false;
  };
  const Reply html =
      reply(500, "<html><body><h1>500 Internal Server Error</h1></body></html>", "text/html");
  const std::vector<Case> cases = {
      {"version not JSON", Target::kVersion, reply(200, "garbage{")},
      {"version HTML error page", Target::kVersion, html},
      {"version not UTF-8", Target::kVersion, reply(200, "{\"version\":2,\"name\":\"\xFF\"}")},
      {"version nested too deeply", Target::kVersion, reply(200, nested(100))},
      {"version of the wrong kind", Target::kVersion, reply(200, R"({"version":"6"})")},
      {"version an array", Target::kVersion, reply(200, "[6]")},
      {"version from a stopped server", Target::kVersion, std::nullopt},
      {"error body that is a JSON object", Target::kVersion, reply(500, R"({"error":"boom"})"),
       "staging", false, true},
      {"config not JSON", Target::kConfig, reply(200, "garbage{"), "staging", true},
      {"config HTML error page", Target::kConfig, html, "staging", true},
      {"config error line only in staging", Target::kConfig, html, "prod", false},
      {"config not UTF-8", Target::kConfig, reply(200, "{\"configVersion\":6,\"x\":\"\xC3\x28\"}")},
      {"config nested too deeply", Target::kConfig, reply(200, nested(100000)), "staging", true},
      {"config of the wrong kind", Target::kConfig,
       reply(200, R"({"configVersion":6,"quests":{"q1":null}})"), "staging", true},
      {"config over the size limit", Target::kConfig,
       reply(200, R"({"configVersion":6,"d":")" + std::string(17 << 20, 'x') + "\"}")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tovane::ConsoleCapture console;
    ConfigServer cs;
    FactoryRun run(c.env);
    const std::string versionPath = run.globalPath("version.json");
    const std::string configPath = run.globalPath("config.json");
    cs.server.set(run.localPath("version.json"), 200, versionDoc(0));
    if (c.target == Target::kVersion) {
      if (c.reply) cs.server.set(versionPath, *c.reply);
    } else {
      cs.server.set(versionPath, 200, versionDoc(6));
      // The reply is dereferenced without a test, so a kConfig case must always carry one. The
      // stopped server is therefore a kVersion case.
      cs.server.set(configPath, *c.reply);
    }
    // Stopped before the run starts, so the first version request never reaches the server and its
    // count stays 0, as firstVersions expects.
    if (!c.reply) cs.server.stop();

    run.start(run.initRequest());

    const std::size_t firstVersions = c.reply ? 1 : 0;
    EXPECT_EQ(cs.server.count(versionPath), firstVersions);
    EXPECT_EQ(cs.server.count(configPath), c.target == Target::kConfig ? 1u : 0u);
    EXPECT_EQ(run.readCache(kGlobalFile), std::nullopt);
    EXPECT_EQ(stateOf(run).globalVersion, std::nullopt);
    EXPECT_EQ(linesStartingWith(console.lines(), kGlobalError), c.errorLine ? 1u : 0u);

    if (!c.reply) cs.server.start();
    run.tick();
    if (c.target == Target::kVersion) {
      // An object without a version member is still an answer. It names nothing newer than 0, so
      // {"error":"boom"} causes no download and ends the asking, even though it came with status
      // 500.
      EXPECT_EQ(cs.server.count(versionPath), firstVersions + (c.versionStands ? 0 : 1));
      EXPECT_EQ(cs.server.count(configPath), 0u);
    } else {
      EXPECT_EQ(cs.server.count(versionPath), 1u);
      EXPECT_EQ(cs.server.count(configPath), 2u);
    }

    // Once the server answers well, the next tick takes the document up.
    cs.server.set(versionPath, 200, versionDoc(6));
    cs.server.set(configPath, 200, globalDoc(6));
    run.tick();
    // The factory no longer asks for the version in this case, so it does not learn that the
    // server now names 6, and the good configuration stays unrequested.
    if (c.versionStands) {
      EXPECT_EQ(cs.server.count(configPath), 0u);
      EXPECT_EQ(stateOf(run).globalVersion, std::nullopt);
    } else {
      EXPECT_EQ(run.readCache(kGlobalFile), globalDoc(6));
      EXPECT_EQ(stateOf(run).globalVersion, 6);
    }
  }
}

TEST(AdwallFactoryTest, DocumentsWithAnUnknownMemberNestedToTheLimitAreRead) {
  // Beside each document's own members, one level below its top-level object.
  const std::string deep = R"(,"unknown":)" + nested(999) + "}";
  // Cuts off the closing brace and appends one more member and a new brace, so {"a":1} becomes
  // {"a":1,"unknown":[...]}. The document must be an object with at least one member, or the
  // leading comma would break it. The 999 arrays inside the object make 1000 levels.
  auto withDeep = [&](std::string doc) { return doc.substr(0, doc.size() - 1) + deep; };
  ConfigServer cs;
  FactoryRun run("staging");
  // Local: the cache file is read at start and the server names the same version.
  run.writeCache(kLocalFile, withDeep(localDoc(4)));
  cs.server.set(run.localPath("version.json"), 200, withDeep(versionDoc(4)));
  // Global: nothing stored; version and download come from the server.
  cs.server.set(run.globalPath("version.json"), 200, withDeep(versionDoc(6)));
  cs.server.set(run.globalPath("config.json"), 200, withDeep(globalDoc(6)));

  run.start(run.initRequest());

  EXPECT_EQ(cs.server.count(run.globalPath("config.json")), 1u);
  EXPECT_EQ(cs.server.count(run.localPath("config.json")), 0u);
  EXPECT_EQ(run.readCache(kGlobalFile), withDeep(globalDoc(6)));
  EXPECT_TRUE(stateOf(run).questsAvailable);
  EXPECT_EQ(run.handled(), (std::vector<std::string>{"h1 load", "h1 onConfigLoaded"}));
}

// The version document names 6 but the download says 7, so the download is dropped and the stored
// version 5 stays in the cache and in memory. The handler hears nothing until a download with
// version 6 arrives.
TEST(AdwallFactoryTest, MismatchedDownloadIsDroppedAndRetriedUntilMergedThenNothingIsAsked) {
  ConfigServer cs;
  FactoryRun run("staging");
  const std::string storedGlobal = R"({"configVersion":5,"quests":{}})";
  run.writeCache(kGlobalFile, storedGlobal);
  run.writeCache(kLocalFile, localDoc(3));
  cs.server.set(run.globalPath("version.json"), 200, versionDoc(6));
  cs.server.set(run.globalPath("config.json"), 200, globalDoc(7));
  cs.server.set(run.localPath("version.json"), 200, versionDoc(3));

  run.start(run.initRequest());
  EXPECT_EQ(cs.server.count(run.globalPath("config.json")), 1u);
  EXPECT_EQ(run.readCache(kGlobalFile), storedGlobal);
  EXPECT_EQ(stateOf(run).globalVersion, 5);

  run.tick();
  // The tick reuses the known version 6 and repeats just the download. The local document is
  // current at 3 and is never fetched.
  EXPECT_EQ(cs.server.count(run.globalPath("version.json")), 1u);
  EXPECT_EQ(cs.server.count(run.globalPath("config.json")), 2u);
  EXPECT_EQ(cs.server.count(run.localPath("config.json")), 0u);
  EXPECT_EQ(run.handled(), std::vector<std::string>{"h1 load"});

  cs.server.set(run.globalPath("config.json"), 200, globalDoc(6));
  run.tick();
  EXPECT_EQ(run.readCache(kGlobalFile), globalDoc(6));
  EXPECT_TRUE(stateOf(run).questsAvailable);
  EXPECT_EQ(run.handled(), (std::vector<std::string>{"h1 load", "h1 onConfigLoaded"}));

  // Clearing the log makes the next list show the two later ticks alone. It must be empty, because
  // a finished merge ends the requests.
  cs.server.clearLog();
  run.tick();
  run.tick();
  EXPECT_EQ(cs.server.targets(), std::vector<std::string>{});
}

TEST(AdwallFactoryTest, CompleteCacheFilesAreMergedBeforeAnyAnswerArrives) {
  ConfigServer cs;
  FactoryRun run("prod");
  run.writeCache(kGlobalFile, globalDoc(5));
  run.writeCache(kLocalFile, localDoc(5));
  cs.server.stall(run.globalPath("version.json"));
  cs.server.stall(run.localPath("version.json"));

  // Sends the request directly and waits only until both version requests have started. The server
  // holds back both answers, so whatever the factory has by then must come from the cache files.
  run.harness().request(run.initRequest());
  run.http().waitForStarted(2);
  EXPECT_TRUE(stateOf(run).questsAvailable);
  EXPECT_EQ(run.handled(), (std::vector<std::string>{"h1 load", "h1 onConfigLoaded"}));

  // The router shows the ad wall now that quests are available; merged, ticks ask nothing.
  run.harness().request(R"({"route":"zarn","controller":"adwall","action":"showAdwall"})");
  run.harness().clock().advance(std::chrono::seconds(120));
  run.harness().settle();
  EXPECT_EQ(run.http().started(), 2u);
  EXPECT_EQ(run.handled(),
            (std::vector<std::string>{"h1 load", "h1 onConfigLoaded", "h1 showAdwall"}));
}

// "[1]" is valid JSON but not an object. The failure stops the load before the local file is read,
// so the local version counts as 0 and server version 5 leads to a download although the file on
// disk has the same version.
TEST(AdwallFactoryTest, BadGlobalCacheFileEndsTheLoadBeforeTheLocalOne) {
  ConfigServer cs;
  FactoryRun run("staging");
  run.writeCache(kGlobalFile, "[1]");
  run.writeCache(kLocalFile, localDoc(5));
  cs.server.set(run.globalPath("version.json"), 200, versionDoc(0));
  cs.server.set(run.localPath("version.json"), 200, versionDoc(5));
  cs.server.set(run.localPath("config.json"), 200, localDoc(5));

  run.start(run.initRequest());
  // The local cache was not read, so the same version is downloaded; the ids were read.
  EXPECT_EQ(cs.server.count(run.localPath("config.json")), 1u);
  EXPECT_EQ(stateOf(run).globalVersion, std::nullopt);
  EXPECT_EQ(run.handled(), std::vector<std::string>{"h1 load"});
  // One timer is still active because the merge has not happened, so the factory keeps ticking.
  EXPECT_EQ(run.harness().clock().activeTimers(), 1u);
}

// The configVersion is a string, which the reader refuses. The global file was read before it and
// keeps its version 5, so nothing is downloaded for it, but without a local document no quest
// becomes available.
TEST(AdwallFactoryTest, BadLocalCacheFileLeavesTheGlobalOneRead) {
  ConfigServer cs;
  FactoryRun run("staging");
  run.writeCache(kGlobalFile, globalDoc(5));
  run.writeCache(kLocalFile, R"({"configVersion":"5"})");
  cs.server.set(run.globalPath("version.json"), 200, versionDoc(5));
  cs.server.set(run.localPath("version.json"), 200, versionDoc(0));

  run.start(run.initRequest());
  EXPECT_EQ(stateOf(run).globalVersion, 5);
  EXPECT_EQ(cs.server.count(run.globalPath("config.json")), 0u);
  EXPECT_FALSE(stateOf(run).questsAvailable);
  EXPECT_EQ(run.handled(), std::vector<std::string>{"h1 load"});
}

// A missing initAdwall, a null and a number are treated alike. Without the ids there is no local
// path to ask for, so the two requests are the global version and the global configuration, and no
// timer is left to repeat them.
TEST(AdwallFactoryTest, RequestWithoutStartUpParametersStartsOnlyTheGlobalCheck) {
  for (const std::optional<std::string>& init : {std::optional<std::string>(), {"null"}, {"5"}}) {
    SCOPED_TRACE(init.value_or("(no initAdwall)"));
    ConfigServer cs;
    FactoryRun run("staging");
    run.writeCache(kGlobalFile, globalDoc(5));
    cs.server.set(run.globalPath("version.json"), 200, versionDoc(5));
    cs.server.set(run.globalPath("config.json"), 200, globalDoc(5));

    run.start(init ? run.initRequest(*init)
                   : R"({"route":"zarn","controller":"adwall","action":"initialize","env":"dev"})",
              1);
    // The cache files were not read, so the stored version counts as 0.
    EXPECT_EQ(cs.server.count(run.globalPath("config.json")), 1u);
    EXPECT_EQ(cs.server.targets().size(), 2u);
    EXPECT_EQ(run.harness().clock().activeTimers(), 0u);
    EXPECT_EQ(run.handled(), std::vector<std::string>{"h1 load"});
  }
}

// The merge is already done when the second request comes, so h2 gets its load and onConfigLoaded
// without any new server request. The total stays at the 2 version requests of the first start,
// and h1 is not told again.
TEST(AdwallFactoryTest, SecondInitializeAfterTheMergeTellsTheNewHandlerOnce) {
  ConfigServer cs;
  FactoryRun run("staging");
  run.writeCache(kGlobalFile, globalDoc(5));
  run.writeCache(kLocalFile, localDoc(5));
  cs.server.set(run.globalPath("version.json"), 200, versionDoc(5));
  cs.server.set(run.localPath("version.json"), 200, versionDoc(5));
  run.start(run.initRequest());
  EXPECT_EQ(run.handled(), (std::vector<std::string>{"h1 load", "h1 onConfigLoaded"}));

  // A newer document on the server is no longer asked for: the versions are known.
  cs.server.set(run.globalPath("version.json"), 200, versionDoc(9));
  run.writeCache(kGlobalFile, globalDoc(8));
  run.harness().request(run.initRequest());
  // Waits for the second timer in small steps, at most 100 of them, so that a timer that never
  // appears fails the check below instead of hanging the test.
  for (int i = 0; i < 100 && run.harness().clock().activeTimers() < 2; ++i) run.harness().settle(1);
  run.quiesce();
  EXPECT_EQ(run.harness().clock().activeTimers(), 2u);
  EXPECT_EQ(run.handled(), (std::vector<std::string>{"h1 load", "h1 onConfigLoaded", "h2 load",
                                                     "h2 onConfigLoaded"}));
  EXPECT_EQ(run.http().started(), 2u);
  // The cache files were read again.
  EXPECT_EQ(stateOf(run).globalVersion, 8);
}

}  // namespace
}  // namespace zarn::test
