// The app-group suite as the bridge's store thread uses it: one durable Shared entry write,
// and the read of the newest entry of 8 games (one snapshot, entries parsed), per operation,
// each beside raw SQLite doing the same on a kept connection with the same pragmas (WAL,
// synchronous=FULL, the same busy time-out): a durable INSERT OR REPLACE of the same text,
// and one SELECT of the 8 rows. With the measuring game alone (processes:1) and with 7 more
// game processes writing and reading the same suite all the while (processes:8).
// Goals: the read within 3x the raw SELECT, the write within 1.5x the raw INSERT.

#include <benchmark/benchmark.h>
#include <signal.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/json.hpp>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/LinuxPlatform.h"
#include "platform/SuiteFileName.h"

namespace fs = std::filesystem;

namespace {

constexpr int kGames = 8;
const std::string kSuite = "group.kolvari.shared";

std::string entryKey(int game) {
  return "kv_xpromo_shared_" + std::to_string(game);
}

boost::json::object sharedEntry(int game, std::int64_t lastUpdate) {
  return {{"allGamesData", std::string(512, static_cast<char>('a' + game))},
          {"lastUpdate", std::to_string(lastUpdate)},
          {"crossGameProgress", std::string(256, 'p')}};
}

void writeOwnEntry(zarn::ZarnPlatform& platform, int game, std::int64_t lastUpdate) {
  platform.setSuiteValue(kSuite, entryKey(game), sharedEntry(game, lastUpdate));
}

const std::vector<std::string>& allKeys() {
  static const std::vector<std::string> keys = [] {
    std::vector<std::string> all;
    for (int game = 0; game < kGames; ++game) all.push_back(entryKey(game));
    return all;
  }();
  return keys;
}

// What the bridge does for the Shared-data reply: read every game's entry in one snapshot,
// keep the newest.
int readNewest(zarn::ZarnPlatform& platform) {
  int newest = -1;
  std::int64_t best = 0;
  auto values = platform.suiteValues(kSuite, allKeys());
  if (!values) return newest;
  for (int game = 0; game < kGames; ++game) {
    const auto& value = (*values)[static_cast<std::size_t>(game)];
    if (!value || !value->is_object()) continue;
    const auto* lastUpdate = value->as_object().if_contains("lastUpdate");
    if (lastUpdate == nullptr || !lastUpdate->is_string()) continue;
    std::int64_t time = std::stoll(std::string(lastUpdate->as_string()));
    if (time > best) {
      best = time;
      newest = game;
    }
  }
  return newest;
}

// A temporary app-group directory seeded with every game's entry, and `processes - 1` other
// game processes that write their own entry and read the newest, over and over, until the
// object goes.
class SharedSuite {
 public:
  explicit SharedSuite(int processes) {
    std::string pattern = (fs::temp_directory_path() / "zarn-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    dir_ = pattern;
    platform_ = std::make_unique<zarn::LinuxPlatform>(
        zarn::LinuxPlatform::Options{dir_ / "group", "/nonexistent"});
    for (int game = 0; game < kGames; ++game) writeOwnEntry(*platform_, game, 1'700'000'000);
    for (int game = 1; game < processes; ++game) {
      pid_t pid = fork();
      if (pid == 0) {
        zarn::LinuxPlatform own(zarn::LinuxPlatform::Options{dir_ / "group", "/nonexistent"});
        for (std::int64_t round = 1'700'000'001;; ++round) {
          writeOwnEntry(own, game, round);
          readNewest(own);
        }
      }
      if (pid < 0) throw std::runtime_error("fork");
      children_.push_back(pid);
    }
  }
  ~SharedSuite() {
    for (pid_t pid : children_) kill(pid, SIGKILL);
    for (pid_t pid : children_) waitpid(pid, nullptr, 0);
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  SharedSuite(const SharedSuite&) = delete;
  SharedSuite& operator=(const SharedSuite&) = delete;

  zarn::ZarnPlatform& platform() { return *platform_; }
  std::filesystem::path suiteFile() const {
    return dir_ / "group" / *zarn::SuiteFileName::forSuite(kSuite);
  }

 private:
  fs::path dir_;
  std::unique_ptr<zarn::LinuxPlatform> platform_;
  std::vector<pid_t> children_;
};

// A kept raw connection to the suite, with the store's pragmas.
class RawSuite {
 public:
  explicit RawSuite(const fs::path& file) {
    if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
      throw std::runtime_error("open");
    sqlite3_busy_timeout(db_, static_cast<int>(zarn::SqliteSuiteStore::kBusyTimeout.count()));
    exec("PRAGMA journal_mode=WAL");
    exec("PRAGMA synchronous=FULL");
  }
  ~RawSuite() { sqlite3_close_v2(db_); }
  RawSuite(const RawSuite&) = delete;
  RawSuite& operator=(const RawSuite&) = delete;

  sqlite3_stmt* prepare(const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
      throw std::runtime_error(sqlite3_errmsg(db_));
    statements_.push_back(statement);
    return statement;
  }
  void exec(const char* sql) {
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
      throw std::runtime_error(sqlite3_errmsg(db_));
  }
  void finalize() {
    for (auto* statement : statements_) sqlite3_finalize(statement);
    statements_.clear();
  }

 private:
  sqlite3* db_ = nullptr;
  std::vector<sqlite3_stmt*> statements_;
};

void BM_SharedEntryWrite(benchmark::State& state) {
  SharedSuite suite(static_cast<int>(state.range(0)));
  std::int64_t round = 1'800'000'000;
  for (auto _ : state) writeOwnEntry(suite.platform(), 0, ++round);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SharedEntryWrite)->ArgName("processes")->Arg(1)->Arg(8)->UseRealTime();

void BM_RawDurableInsertOrReplace(benchmark::State& state) {
  SharedSuite suite(static_cast<int>(state.range(0)));
  RawSuite raw(suite.suiteFile());
  sqlite3_stmt* insert = raw.prepare("INSERT OR REPLACE INTO entries(key, value) VALUES(?1, ?2)");
  const std::string key = entryKey(0);
  std::int64_t round = 1'800'000'000;
  for (auto _ : state) {
    const std::string text = boost::json::serialize(sharedEntry(0, ++round));
    sqlite3_bind_blob(insert, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
    sqlite3_bind_text(insert, 2, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
    if (sqlite3_step(insert) != SQLITE_DONE) state.SkipWithError("insert failed");
    sqlite3_reset(insert);
  }
  raw.finalize();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RawDurableInsertOrReplace)->ArgName("processes")->Arg(1)->Arg(8)->UseRealTime();

void BM_ReadNewestOfEightGames(benchmark::State& state) {
  SharedSuite suite(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(readNewest(suite.platform()));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReadNewestOfEightGames)->ArgName("processes")->Arg(1)->Arg(8)->UseRealTime();

void BM_RawSelectEightRows(benchmark::State& state) {
  SharedSuite suite(static_cast<int>(state.range(0)));
  RawSuite raw(suite.suiteFile());
  sqlite3_stmt* select =
      raw.prepare("SELECT key, value FROM entries WHERE key IN (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
  const auto& keys = allKeys();
  for (int i = 0; i < kGames; ++i) {
    const auto& key = keys[static_cast<std::size_t>(i)];
    sqlite3_bind_blob(select, i + 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
  }
  for (auto _ : state) {
    std::size_t bytes = 0;
    int rows = 0;
    while (sqlite3_step(select) == SQLITE_ROW) {
      bytes += static_cast<std::size_t>(sqlite3_column_bytes(select, 1));
      benchmark::DoNotOptimize(sqlite3_column_text(select, 1));
      ++rows;
    }
    sqlite3_reset(select);
    if (rows != kGames) state.SkipWithError("not 8 rows");
    benchmark::DoNotOptimize(bytes);
  }
  raw.finalize();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RawSelectEightRows)->ArgName("processes")->Arg(1)->Arg(8)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
