#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <tovane/Engine.h>
#include <tovane/PluginRegistry.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "src/zarn/FileUtility.h"
#include "support/EngineHarness.h"

extern char** environ;

namespace zarn::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kWriterDirVariable = "ZARN_TEST_KILLED_WRITER_DIR";
constexpr const char* kStateFile = "adwallV2_external_state.json";

// The id of a process that has ended and been reaped.
pid_t endedProcess() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

std::vector<std::string> temporaryFiles(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.find(".tmp-") != std::string::npos) names.push_back(name);
  }
  return names;
}

// Any file operation finds the documents directory the first time.
void firstFileOperation(EngineHarness& harness) {
  harness.await<std::string>([] { return FileUtility::readData("adwallV2_local.json"); });
}

TEST(FileUtilityLeftoverTest, OnlyTheWritersTemporaryNamesOfEndedProcessesAreRemoved) {
  const std::string ended = std::to_string(endedProcess());
  const std::string self = std::to_string(::getpid());
  struct Case {
    std::string name;
    bool removed;
  };
  const std::vector<Case> cases = {
      {"tovane-adwallV2_external_state.json.tmp-" + ended + "-0", true},
      {"tovane-adwallV2_global.json.tmp-" + ended + "-17", true},
      // A write of this process, or of one still running, may be under way.
      {"tovane-adwallV2_local.json.tmp-" + self + "-3", false},
      {"tovane-adwallV2_local.json.tmp-1-0", false},
      // Not a name the writer gives to one of the engine's files.
      {"other.json.tmp-" + ended + "-0", false},
      {"tovane-.tmp-" + ended + "-0", false},
      {"tovane-a.json.tmp-" + ended, false},
      {"tovane-a.json.tmp-" + ended + "-x", false},
      {"tovane-a.json.tmp-" + ended + "-0.bak", false},
      {"tovane-a.json.tmp--" + ended + "-0", false},
      {"tovane-adwallV2_local.json", false},
  };
  EngineHarness harness;
  for (const auto& c : cases) std::ofstream(harness.documentsDir() / c.name) << "partial";
  fs::create_directory(harness.documentsDir() / ("tovane-dir.json.tmp-" + ended + "-1"));

  firstFileOperation(harness);

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fs::exists(harness.documentsDir() / c.name), !c.removed);
  }
  EXPECT_TRUE(fs::is_directory(harness.documentsDir() / ("tovane-dir.json.tmp-" + ended + "-1")));
}

// Runs only as the child of the test below: writes the state file again and again, with a
// real engine on the directory the parent names, until it is killed.
TEST(FileUtilityLeftoverTest, ChildWritesUntilKilled) {
  const char* dir = std::getenv(kWriterDirVariable);
  if (dir == nullptr) GTEST_SKIP() << "runs only as the killed writer's child process";
  struct Fixed : tovane::DocumentsDirectoryPlugin {
    explicit Fixed(fs::path d) : dir(std::move(d)) {}
    fs::path documentsDirectory() override { return dir; }
    fs::path dir;
  };
  tovane::Engine engine({.entryPoint = [] {}});
  engine.plugins().registerDocumentsDirectory(std::make_shared<Fixed>(dir));
  const std::string data(32 << 20, 'x');
  for (;;) {
    auto done = std::make_shared<std::promise<void>>();
    engine.post([&data, done] {
      tovane::spawn([](std::string text, std::shared_ptr<std::promise<void>> d) -> tovane::Task<> {
        co_await FileUtility::writeData(std::move(text), kStateFile);
        d->set_value();
      }(data, done));
    });
    done->get_future().wait();
  }
}

// Starts this test program as the writer child on `dir`; its output goes nowhere.
pid_t startWriter(const fs::path& dir) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  env.push_back(std::string(kWriterDirVariable) + "=" + dir.string());
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = fs::read_symlink("/proc/self/exe").string();
  std::string filter = "--gtest_filter=FileUtilityLeftoverTest.ChildWritesUntilKilled";
  char* argv[] = {program.data(), filter.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t child = -1;
  const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return spawned == 0 ? child : -1;
}

TEST(FileUtilityLeftoverTest, AWriterKilledMidWriteLeavesNothingOnceTheDirectoryIsFound) {
  EngineHarness harness;
  const fs::path& dir = harness.documentsDir();
  // Kill the writer as soon as a temporary file stands; should its rename win the race, try
  // again.
  std::vector<std::string> left;
  for (int attempt = 0; attempt < 10 && left.empty(); ++attempt) {
    const pid_t writer = startWriter(dir);
    ASSERT_GT(writer, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (temporaryFiles(dir).empty() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    ::kill(writer, SIGKILL);
    ::waitpid(writer, nullptr, 0);
    left = temporaryFiles(dir);
  }
  ASSERT_FALSE(left.empty()) << "the writer was never caught mid-write";

  firstFileOperation(harness);

  EXPECT_EQ(temporaryFiles(dir), std::vector<std::string>{});
  // The state file, where a write finished, holds one whole write.
  const fs::path state = dir / (std::string(FileUtility::kPrefix) + kStateFile);
  if (fs::exists(state)) {
    EXPECT_EQ(fs::file_size(state), std::size_t{32} << 20);
  }
}

}  // namespace
}  // namespace zarn::test
