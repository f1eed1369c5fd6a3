#pragma once

// The configuration of a small cross-promotion between two games of client 1 that share
// the app-group suite "group.kolvari":
// - game A (42, build 100) promotes game B with the quest "qB" ("installXGame");
// - game B (12, build 200) promotes game A with the quest "qA" ("installXGame");
// - "qV" promotes game B with another quest type and is offered nowhere.
// Each game's own quest ("qA" in A, "qB" in B) is never offered in that game.

#include <cstdint>
#include <string>

#include "src/zarn/models/adwall/AdwallFactory.h"
#include "support/ConfigServer.h"
#include "support/GameRun.h"

namespace zarn::test::crosspromo {

constexpr std::int64_t kGameA = 42;
constexpr std::int64_t kGameB = 12;
constexpr std::int64_t kClient = 1;
constexpr std::int64_t kBuildA = 100;
constexpr std::int64_t kBuildB = 200;

// The global "config.json" (configVersion 1).
inline std::string globalDocument() {
  return R"({"configVersion":1,"quests":{)"
         R"("qB":{"questId":"qB","d":"Game B","cli":1,"qt":"installXGame","gh":12,)"
         R"("pa":{"appId":"store-b","appPkg":"gameb","sharingKey":"group.kolvari",)"
         R"("mmpClick":"https%3A%2F%2Ftrack.example%2Fclick%3Fgame%3Dattrparam1%26at%3Dattrparam2"},)"
         R"("cr":{"icon":"b.png"}},)"
         R"("qA":{"questId":"qA","d":"Game A","cli":1,"qt":"installXGame","gh":42,)"
         R"("pa":{"appId":"store-a","appPkg":"gamea","sharingKey":"group.kolvari"},)"
         R"("cr":{"icon":"a.png"}},)"
         R"("qV":{"questId":"qV","d":"Video","cli":1,"qt":"watchVideo","gh":12}}})";
}

// The local "config.json" of game `gameId` (configVersion 1).
inline std::string localDocument(std::int64_t gameId) {
  if (gameId == kGameA) {
    return R"({"configVersion":1,"features":{"default":{"contents":{)"
           R"("qB":{"enabled":1,"re":"100 coins","custom":{"tag":"new"},)"
           R"("attribution":["a42","home"]},)"
           R"("qA":{"enabled":1}}}}})";
  }
  return R"({"configVersion":1,"features":{"default":{"contents":{)"
         R"("qA":{"enabled":1,"re":"50 gems"}}}}})";
}

// Serves version 1 of the global and both local documents (and their "version.json") under
// the staging and the prod paths.
inline void serve(ConfigServer& server) {
  const std::string version = R"({"name":"xpromo","version":1})";
  for (const std::string env : {"staging", "prod"}) {
    server.server.set(ConfigServer::globalPath(env, "version.json"), 200, version);
    server.server.set(ConfigServer::globalPath(env, "config.json"), 200, globalDocument());
    for (const std::int64_t game : {kGameA, kGameB}) {
      server.server.set(ConfigServer::localPath(env, game, kClient, "version.json"), 200, version);
      server.server.set(ConfigServer::localPath(env, game, kClient, "config.json"), 200,
                        localDocument(game));
    }
  }
}

// Stores version 1 of the global and the game's local document in `game`'s documents
// directory, as a completed download leaves them.
inline void store(const GameRun& game) {
  game.writeDocument(std::string(AdwallFactory::kGlobalCacheFile), globalDocument());
  game.writeDocument(std::string(AdwallFactory::kLocalCacheFile),
                     localDocument(game.setup().gameId));
}

}  // namespace zarn::test::crosspromo
