/*
 * Prepares a complete test run before any engine exists: the constructor redirects the documents
 * directory through the environment, fills the loopback server with version and configuration
 * JSON, and makes the test platform current. start() then initialises the kit with the same game,
 * client and environment that the server paths were built from, so those values must change
 * together. entry() is a separate lookup for picking one game out of a feature record that a test
 * has received.
 */
#include "bridge/support/KitRun.h"

#include <Zarn/ZarnFeatures.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <utility>

namespace zarn::test {

namespace {

constexpr const char* kGlobalVersion =
    R"({"name":"global","version":3,"env":"staging","filter":{},"publicationDate":"2026-12-01"})";
constexpr const char* kLocalVersion =
    R"({"name":"local","version":2,"env":"staging","filter":{},"publicationDate":"2026-12-01"})";

// Builds the JSON by joining text, so the arguments must need no JSON escaping. For game 101 the
// pieces give "appId":"1101", quest "q-101" and an icon named after the package.
std::string globalConfig(const std::string& host) {
  auto quest = [&](const std::string& id, int gh, const std::string& name, const std::string& pkg,
                   bool links) {
    std::string pa = R"({"appId":"1)" + std::to_string(gh) + R"(","appPkg":")" + pkg +
                     R"(","sharingKey":"group.kolvari.games")";
    if (links) {
      pa += R"(,"mmpClick":"https%3A%2F%2F)" + host + "%2Ftrack%2Fclick%3Fgame%3D" +
            std::to_string(gh) + R"(%26c%3Dattrparam1")";
      pa += R"(,"mmpView":"https%3A%2F%2F)" + host + "%2Ftrack%2Fview%3Fgame%3D" +
            std::to_string(gh) + R"(%26c%3Dattrparam1")";
    }
    pa += "}";
    return "\"" + id + R"(":{"questId":")" + id + R"(","d":")" + name +
           R"(","cli":7,"qt":"installXGame","col":[],"gh":)" + std::to_string(gh) + R"(,"pa":)" +
           pa + R"(,"rq":[],"cr":{"icon":"https://cdn.example/)" + pkg + R"(.png"}})";
  };
  return R"({"configVersion":3,"publicationDate":"2026-12-01","quests":{)" +
         quest("q-101", 101, "Harbor Tales", "harbortales", true) + "," +
         quest("q-042", 42, "Lighthouse Keeper", "lighthousekeeper", true) + "," +
         quest("q-102", 102, "Dune Riders", "duneriders", false) + "}}";
}

// Game 101 has a different reward and attribution in each placement ("100 coins" in "default",
// "200 coins" in "home"), so a test can tell which placement an entry came from. Both minBuild
// values, 0 and 10, lie below the build 100 that start() passes.
constexpr const char* kLocalConfig = R"({"configVersion":2,"publicationDate":"2026-12-01",
  "features":{
    "default":{"quests":["q-101","q-102"],"contents":{
      "q-101":{"priority":1,"enabled":1,"minBuild":0,"re":"100 coins",
               "custom":{"badge":"new"},"attribution":["wall-default"]},
      "q-102":{"priority":2,"enabled":1,"minBuild":0,"re":"50 coins","custom":{},
               "attribution":[]}}},
    "home":{"quests":["q-101"],"contents":{
      "q-101":{"priority":1,"enabled":1,"minBuild":10,"re":"200 coins","custom":{},
               "attribution":["wall-home"]}}}}})";

}  // namespace

KitRun::KitRun() : KitRun(std::make_shared<FakeZarnPlatform>()) {}

KitRun::KitRun(std::shared_ptr<FakeZarnPlatform> platform) : platform_(std::move(platform)) {
  ::setenv("ZARN_DOCUMENTS_DIR", documents_.path().c_str(), 1);
  auto& server = config_.server;
  server.set(ConfigServer::globalPath("staging", "version.json"), 200, kGlobalVersion);
  server.set(ConfigServer::globalPath("staging", "config.json"), 200, globalConfig(server.host()));
  server.set(ConfigServer::localPath("staging", 42, 7, "version.json"), 200, kLocalVersion);
  server.set(ConfigServer::localPath("staging", 42, 7, "config.json"), 200, kLocalConfig);
  server.set("/track/click", 200, "");
  server.set("/track/view", 200, "");
  ZarnPlatform::setCurrent(platform_);
}

void KitRun::start(std::shared_ptr<ZarnCallbackHandler> callback) {
  ZarnFeatures::init(42, 7, 100, "staging", std::move(callback));
}

void KitRun::startAndWaitForInitialized() {
  start(callback_);
  // A fatal assertion leaves this function but not the calling test. It also guards the next line,
  // since front() on an empty list of calls is undefined.
  ASSERT_TRUE(callback_->waitForCalls(1)) << "no configuration reached the host";
  ASSERT_EQ(callback_->calls().front().operation, "onInitialized");
}

boost::json::object KitRun::entry(const boost::json::object& features, const std::string& placement,
                                  std::int64_t gameId) {
  const auto* map = features.if_contains("featureMap");
  if (!map || !map->is_object()) throw std::runtime_error("no featureMap");
  const auto* list = map->get_object().if_contains(placement);
  if (!list || !list->is_array()) throw std::runtime_error("no placement " + placement);
  for (const auto& game : list->get_array()) {
    const auto& object = game.get_object();
    // Entries without "gh" are skipped and the first match is returned as a copy, so the result
    // outlives `features`.
    if (const auto* gh = object.if_contains("gh"); gh && gh->to_number<std::int64_t>() == gameId)
      return object;
  }
  throw std::runtime_error("no game " + std::to_string(gameId) + " in " + placement);
}

}  // namespace zarn::test
