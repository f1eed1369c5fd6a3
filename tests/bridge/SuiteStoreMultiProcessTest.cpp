/*
 * Checks that one suite file withstands being written by several processes at once. The test
 * spawns a writer program per game, handing it the directory, the suite, its own number and the
 * number of rounds, and waits for the exits. It then reads the entries back through
 * `LinuxPlatform` and opens the same file with SQLite directly to check its integrity, row count
 * and journal mode.
 */
#include <gtest/gtest.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>

#include <boost/json.hpp>
#include <string>
#include <vector>

#include "platform/LinuxPlatform.h"
#include "platform/SuiteFileName.h"
#include "support/TempDir.h"

extern char** environ;

namespace zarn {
namespace {

constexpr int kGames = 8;
constexpr int kRounds = 1000;

// Runs `sql` and gives the first column of its first row, or an empty text when there is no row.
// The text is copied before the finalize, which frees the column's memory.
std::string sqliteText(sqlite3* db, const char* sql) {
  sqlite3_stmt* statement = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, sql, -1, &statement, nullptr), SQLITE_OK);
  std::string text;
  if (sqlite3_step(statement) == SQLITE_ROW) {
    text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
  }
  sqlite3_finalize(statement);
  return text;
}

// Eight game processes write their own entry of one suite 1,000 times each while reading the
// others'. None may fail (no "database is locked"), none may lose an entry or see a torn
// one, and the suite must be intact afterwards.
TEST(SuiteStoreMultiProcessTest, EightGamesShareOneSuiteWithoutLoss) {
  test::TempDir temp;
  const std::string dir = (temp.path() / "group").string();
  const std::string suite = "group.kolvari.shared";
  std::vector<pid_t> children;
  for (int game = 0; game < kGames; ++game) {
    std::vector<std::string> args = {
        ZARN_SUITE_STORE_WRITER, dir, suite, std::to_string(game), std::to_string(kGames),
        std::to_string(kRounds)};
    // These pointers lead into the strings of `args`, which must therefore stay alive and
    // unchanged until the spawn; the null ends the list.
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
    children.push_back(pid);
  }
  // Waiting starts only once the last child is spawned, so that the writers overlap.
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  }

  LinuxPlatform platform(LinuxPlatform::Options{dir, "/nonexistent"});
  for (int game = 0; game < kGames; ++game) {
    auto value = platform.suiteValue(suite, "kv_xpromo_shared_" + std::to_string(game));
    ASSERT_TRUE(value) << game;
    EXPECT_EQ(value->at("lastUpdate"), boost::json::value(std::to_string(kRounds)));
  }
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((temp.path() / "group" / *SuiteFileName::forSuite(suite)).c_str(), &db),
            SQLITE_OK);
  EXPECT_EQ(sqliteText(db, "PRAGMA integrity_check"), "ok");
  // One row per game: repeated writes replace an entry and do not add rows.
  EXPECT_EQ(sqliteText(db, "SELECT count(*) FROM entries"), std::to_string(kGames));
  EXPECT_EQ(sqliteText(db, "PRAGMA journal_mode"), "wal");
  sqlite3_close(db);
}

}  // namespace
}  // namespace zarn
