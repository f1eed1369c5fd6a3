// Another game process for the shared-store tests, in one of three modes.
//
//   suite_store_writer <app-group dir> <suite> <own game> <games> <rounds>
// One game: writes its own Shared entry `rounds` times into one app-group suite and, after
// every write, reads it back and reads one other game's entry, each in turn. Exits 0 when
// every call succeeded and every entry read was whole, never older than one read before it
// and never missing once seen; otherwise prints what went wrong and exits 1.
//
//   suite_store_writer hold-write-lock <app-group dir> <suite> <seconds>
// A game stopped mid-write: opens the suite with SQLite directly (creating it when missing),
// takes its write lock, prints "locked" and a line feed, holds the lock for `seconds`, then
// lets it go without writing and exits 0.
//
//   suite_store_writer write-pairs <app-group dir> <suite> <rounds>
// A game that changes two entries together: writes "kv_pair_a" and "kv_pair_b" with the same
// round number in one transaction, `rounds` times; prints "started" and a line feed after the
// first.

#include <sqlite3.h>
#include <unistd.h>

#include <boost/json.hpp>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/LinuxPlatform.h"
#include "platform/SuiteFileName.h"

namespace {

// The suite's database opened with SQLite alone, in WAL mode with its table; exits on failure.
sqlite3* openSuite(const std::string& dir, const std::string& suite) {
  std::filesystem::create_directories(dir);
  const std::string file = dir + "/" + *zarn::SuiteFileName::forSuite(suite);
  sqlite3* db = nullptr;
  if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) std::exit(3);
  sqlite3_busy_timeout(db, 60'000);
  if (sqlite3_exec(db,
                   "PRAGMA journal_mode=WAL; CREATE TABLE IF NOT EXISTS entries(key BLOB "
                   "PRIMARY KEY NOT NULL, value TEXT NOT NULL)",
                   nullptr, nullptr, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "%s\n", sqlite3_errmsg(db));
    std::exit(3);
  }
  return db;
}

void exec(sqlite3* db, const std::string& sql) {
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "%s: %s\n", sql.c_str(), sqlite3_errmsg(db));
    std::exit(3);
  }
}

int holdWriteLock(const std::string& dir, const std::string& suite, int seconds) {
  sqlite3* db = openSuite(dir, suite);
  exec(db, "BEGIN IMMEDIATE");
  std::printf("locked\n");
  std::fflush(stdout);
  sleep(static_cast<unsigned>(seconds));
  exec(db, "ROLLBACK");
  sqlite3_close(db);
  return 0;
}

int writePairs(const std::string& dir, const std::string& suite, int rounds) {
  sqlite3* db = openSuite(dir, suite);
  for (int round = 1; round <= rounds; ++round) {
    const std::string value = "\"" + std::to_string(round) + "\"";
    exec(db, "BEGIN IMMEDIATE; INSERT OR REPLACE INTO entries VALUES(CAST('kv_pair_a' AS BLOB), '" +
                 value + "'); INSERT OR REPLACE INTO entries VALUES(CAST('kv_pair_b' AS BLOB), '" +
                 value + "'); COMMIT");
    if (round == 1) {
      std::printf("started\n");
      std::fflush(stdout);
    }
  }
  sqlite3_close(db);
  return 0;
}

std::string key(int game) {
  return "kv_xpromo_shared_" + std::to_string(game);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "hold-write-lock")
    return holdWriteLock(argv[2], argv[3], std::atoi(argv[4]));
  if (argc == 5 && std::string(argv[1]) == "write-pairs")
    return writePairs(argv[2], argv[3], std::atoi(argv[4]));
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
