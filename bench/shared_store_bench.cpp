// The app-group suite as the bridge uses it: one Shared entry write, and the read of the
// newest entry of 8 games, per operation, with the measuring game alone (processes:1) and
// with 7 more game processes writing and reading the same suite all the while (processes:8).

#include <benchmark/benchmark.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/json.hpp>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/LinuxPlatform.h"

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

// What the bridge does for the Shared-data reply: read every game's entry, keep the newest.
int readNewest(zarn::ZarnPlatform& platform) {
  int newest = -1;
  std::int64_t best = 0;
  for (int game = 0; game < kGames; ++game) {
    auto value = platform.suiteValue(kSuite, entryKey(game));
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

 private:
  fs::path dir_;
  std::unique_ptr<zarn::LinuxPlatform> platform_;
  std::vector<pid_t> children_;
};

void BM_SharedEntryWrite(benchmark::State& state) {
  SharedSuite suite(static_cast<int>(state.range(0)));
  std::int64_t round = 1'800'000'000;
  for (auto _ : state) writeOwnEntry(suite.platform(), 0, ++round);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SharedEntryWrite)->ArgName("processes")->Arg(1)->Arg(8)->UseRealTime();

void BM_ReadNewestOfEightGames(benchmark::State& state) {
  SharedSuite suite(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(readNewest(suite.platform()));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReadNewestOfEightGames)->ArgName("processes")->Arg(1)->Arg(8)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
