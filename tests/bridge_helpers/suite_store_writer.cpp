// One game process of the shared-store test: writes its own Shared entry `rounds` times into
// one app-group suite and, after every write, reads it back and reads one other game's entry,
// each in turn.
//
//   suite_store_writer <app-group dir> <suite> <own game> <games> <rounds>
//
// Exits 0 when every call succeeded and every entry read was whole, never older than one read
// before it and never missing once seen; otherwise prints what went wrong and exits 1.

#include <boost/json.hpp>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "platform/LinuxPlatform.h"

namespace {

std::string key(int game) {
  return "kv_xpromo_shared_" + std::to_string(game);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s DIR SUITE GAME GAMES ROUNDS\n", argv[0]);
    return 2;
  }
  const std::string suite = argv[2];
  const int self = std::atoi(argv[3]);
  const int games = std::atoi(argv[4]);
  const int rounds = std::atoi(argv[5]);
  zarn::LinuxPlatform platform(zarn::LinuxPlatform::Options{argv[1], "/nonexistent"});
  std::vector<long> newestSeen(static_cast<std::size_t>(games), 0);
  try {
    for (int round = 1; round <= rounds; ++round) {
      platform.setSuiteValue(suite, key(self),
                             boost::json::object{{"allGamesData", "game" + std::to_string(self)},
                                                 {"lastUpdate", std::to_string(round)},
                                                 {"crossGameProgress", "progress"}});
      // Its own entry, and the others' in turn.
      for (int game : {self, (self + round) % games}) {
        auto value = platform.suiteValue(suite, key(game));
        if (!value) {
          // Absent is right only for a game that has not written yet; an entry once seen
          // (or a read that failed and answered none) is a loss.
          if (game == self || newestSeen[static_cast<std::size_t>(game)] > 0)
            throw std::runtime_error("entry of game " + std::to_string(game) + " missing");
          continue;
        }
        const auto& entry = value->as_object();
        if (entry.size() != 3 ||
            entry.at("allGamesData") != boost::json::value("game" + std::to_string(game)) ||
            entry.at("crossGameProgress") != boost::json::value("progress")) {
          throw std::runtime_error("entry not whole: " + boost::json::serialize(entry));
        }
        long seen = std::stol(std::string(entry.at("lastUpdate").as_string()));
        auto& newest = newestSeen[static_cast<std::size_t>(game)];
        if (seen < newest || (game == self && seen != round)) {
          throw std::runtime_error("entry went back in time: " + boost::json::serialize(entry));
        }
        newest = seen;
      }
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "game %d: %s\n", self, e.what());
    return 1;
  }
  return 0;
}
