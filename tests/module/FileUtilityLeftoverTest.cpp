#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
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
// Set: the child writes as on a file system without unnamed temporary files.
constexpr const char* kWriterNamedVariable = "ZARN_TEST_KILLED_WRITER_NAMED";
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

TEST(FileUtilityLeftoverTest, OnlyTemporaryFilesThatNoWriterCanStillHoldAreRemoved) {
  const std::string ended = std::to_string(endedProcess());
  const std::string self = std::to_string(::getpid());
  struct Case {
    std::string name;
    bool removed;
    bool locked = false;  // a writer holds the file's lock
    bool old = false;     // unchanged for an hour
  };
  const std::vector<Case> cases = {
      // Names of this version: taken unless a writer holds the lock.
      {"tovane-adwallV2_external_state.json.tmp-0123456789abcdef", true},
      {"tovane-adwallV2_local.json.tmp-fedcba9876543210", false, true},
      {"tovane-adwallV2_local.json.tmp-0123456789ABCDEF", false},
      {"tovane-adwallV2_local.json.tmp-0123456789abcde", false},
      // Names of older versions, whose writers took no lock: taken once the writer has
      // ended, or once the file has not changed for a long time, whoever has its id now.
      {"tovane-adwallV2_external_state.json.tmp-" + ended + "-0", true},
      {"tovane-adwallV2_global.json.tmp-" + ended + "-17", true},
      {"tovane-adwallV2_global.json.tmp-" + ended + "-18", false, true},
      {"tovane-adwallV2_local.json.tmp-1-5", true, false, true},
      {"tovane-adwallV2_local.json.tmp-" + self + "-4", true, false, true},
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
  struct HeldLock {
    explicit HeldLock(const fs::path& file) : fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~HeldLock() { ::close(fd); }
    int fd;
  };
  std::vector<std::unique_ptr<HeldLock>> locks;
  for (const auto& c : cases) {
    const fs::path file = harness.documentsDir() / c.name;
    std::ofstream(file) << "partial";
    if (c.old) fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours(1));
    if (c.locked) {
      locks.push_back(std::make_unique<HeldLock>(file));
      ASSERT_EQ(::flock(locks.back()->fd, LOCK_EX), 0);
    }
  }
  fs::create_directory(harness.documentsDir() / ("tovane-dir.json.tmp-" + ended + "-1"));
  // A link under a leftover's name is never followed or removed.
  const fs::path outside = harness.documentsDir() / "outside.json";
  std::ofstream(outside) << "kept";
  fs::create_symlink(outside, harness.documentsDir() / "tovane-link.json.tmp-0123456789abcdef");

  firstFileOperation(harness);

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fs::exists(harness.documentsDir() / c.name), !c.removed);
  }
  EXPECT_TRUE(fs::is_directory(harness.documentsDir() / ("tovane-dir.json.tmp-" + ended + "-1")));
  EXPECT_TRUE(fs::is_symlink(harness.documentsDir() / "tovane-link.json.tmp-0123456789abcdef"));
  EXPECT_TRUE(fs::exists(outside));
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
  if (std::getenv(kWriterNamedVariable) != nullptr) {
    engine.runSync([] {
      FileUtility::setWriteFault([](FileUtility::WriteStep step, std::string_view) {
        return step == FileUtility::WriteStep::kOpenTemporary ? EOPNOTSUPP : 0;
      });
    });
  }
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
pid_t startWriter(const fs::path& dir, bool named) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  env.push_back(std::string(kWriterDirVariable) + "=" + dir.string());
  if (named) env.push_back(std::string(kWriterNamedVariable) + "=1");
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

// A writer killed mid-write leaves nothing once the next engine finds the directory, also
// while the killed writer has not been reaped (its process id still stands).
TEST(FileUtilityLeftoverTest, AWriterKilledMidWriteLeavesNothingOnceTheDirectoryIsFound) {
  struct Case {
    const char* name;
    bool named;   // the writer uses named temporary files
    bool reaped;  // the killed writer is reaped before the next engine looks
  };
  const Case cases[] = {
      {"named temporary files, reaped", true, true},
      {"named temporary files, not reaped", true, false},
      {"unnamed temporary files, not reaped", false, false},
  };
  const fs::path stateName = std::string(FileUtility::kPrefix) + kStateFile;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EngineHarness harness;
    const fs::path& dir = harness.documentsDir();
    // Kill the writer as soon as a temporary file stands (named) or a few writes in
    // (unnamed: no name stands while it writes); should its rename win the race, try again.
    std::vector<std::string> left;
    pid_t writer = -1;
    for (int attempt = 0; attempt < 10; ++attempt) {
      writer = startWriter(dir, c.named);
      ASSERT_GT(writer, 0);
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      auto caught = [&] {
        return c.named ? !temporaryFiles(dir).empty() : fs::exists(dir / stateName);
      };
      while (!caught() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      if (!c.named) std::this_thread::sleep_for(std::chrono::milliseconds(20 * attempt));
      ::kill(writer, SIGKILL);
      left = temporaryFiles(dir);
      if (!c.named || !left.empty()) break;
      ::waitpid(writer, nullptr, 0);
      writer = -1;
    }
    if (c.named) {
      ASSERT_FALSE(left.empty()) << "the writer was never caught mid-write";
    }
    if (c.reaped && writer > 0) {
      ::waitpid(writer, nullptr, 0);
      writer = -1;
    } else if (writer > 0) {
      // Killed but not reaped: its process id is still taken.
      siginfo_t info{};
      ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(writer), &info, WEXITED | WNOWAIT), 0);
      ASSERT_EQ(::kill(writer, 0), 0);
    }

    firstFileOperation(harness);

    EXPECT_EQ(temporaryFiles(dir), std::vector<std::string>{});
    // The state file, where a write finished, holds one whole write.
    if (fs::exists(dir / stateName)) {
      EXPECT_EQ(fs::file_size(dir / stateName), std::size_t{32} << 20);
    }
    if (writer > 0) ::waitpid(writer, nullptr, 0);
  }
}

}  // namespace
}  // namespace zarn::test
