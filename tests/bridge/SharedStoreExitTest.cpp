// Process exit with a share still waiting for another process's lock: the share gets a few
// seconds to land, and the process exits whether it landed or not.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/json.hpp>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bridge/support/SuiteLockHolder.h"
#include "platform/LinuxPlatform.h"
#include "platform/SqliteSuiteStore.h"
#include "src/ZarnCrossPromoUtil.h"
#include "support/TempDir.h"

extern char** environ;

namespace zarn::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* kDirVariable = "ZARN_TEST_EXITING_GAME_DIR";

// Runs only as the child of the tests below: a game on the device's suites in the directory
// the parent names shares its entry, then its process exits at once.
TEST(SharedStoreExitTest, ChildSharesThenExits) {
  const char* dir = std::getenv(kDirVariable);
  if (dir == nullptr) GTEST_SKIP() << "runs only as the exiting game's child process";
  ZarnPlatform::setCurrent(
      std::make_shared<LinuxPlatform>(LinuxPlatform::Options{dir, "/nonexistent", 300ms}));
  ZarnCrossPromoUtil::shareDataBetweenGames(42, boost::json::value("g"), boost::json::value("A"),
                                            boost::json::value("P"));
}

struct Exited {
  int status = -1;
  std::string errorOutput;
};

// Runs the child above on `dir` and waits for it to exit.
Exited runExitingGame(const std::filesystem::path& dir) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  env.push_back(std::string(kDirVariable) + "=" + dir.string());
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
  std::string filter = "--gtest_filter=SharedStoreExitTest.ChildSharesThenExits";
  char* argv[] = {program.data(), filter.data(), nullptr};
  int err[2];
  Exited exited;
  if (pipe(err) != 0) return exited;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, err[0]);
  pid_t child = -1;
  const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(err[1]);
  if (spawned != 0) {
    close(err[0]);
    return exited;
  }
  char buffer[512];
  for (ssize_t n; (n = read(err[0], buffer, sizeof buffer)) > 0;)
    exited.errorOutput.append(buffer, static_cast<std::size_t>(n));
  close(err[0]);
  waitpid(child, &exited.status, 0);
  return exited;
}

TEST(SharedStoreExitTest, AShareWaitingAtExitLandsWhenTheLockGoesWithinTheGrace) {
  TempDir appGroup;
  SuiteLockHolder holder(appGroup.path(), "g", 1);
  const Exited exited = runExitingGame(appGroup.path());
  EXPECT_TRUE(WIFEXITED(exited.status) && WEXITSTATUS(exited.status) == 0) << exited.errorOutput;
  auto entry = SqliteSuiteStore(appGroup.path()).read("g", "kv_xpromo_shared_42");
  ASSERT_TRUE(entry) << "the share was lost at exit\n" << exited.errorOutput;
  EXPECT_EQ(entry->at("allGamesData"), "A");
}

TEST(SharedStoreExitTest, AShareThatCannotLandDoesNotKeepTheProcessFromExiting) {
  TempDir appGroup;
  SuiteLockHolder holder(appGroup.path(), "g", 100);
  const Exited exited = runExitingGame(appGroup.path());
  EXPECT_TRUE(holder.holding()) << "the game exited only once the lock had gone";
  EXPECT_TRUE(WIFEXITED(exited.status) && WEXITSTATUS(exited.status) == 0) << exited.errorOutput;
  EXPECT_NE(exited.errorOutput.find("could not land before exit"), std::string::npos)
      << exited.errorOutput;
  EXPECT_EQ(SqliteSuiteStore(appGroup.path()).read("g", "kv_xpromo_shared_42"), std::nullopt);
}

}  // namespace
}  // namespace zarn::test
