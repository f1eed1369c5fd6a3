/*
 * Runs a helper program as a separate process and uses its first output line as the signal that it
 * is ready. SuiteLockHolder builds on that to own the process, with `reaped_` recording whether
 * its exit has been collected.
 */
#include "bridge/support/SuiteLockHolder.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

extern char** environ;

namespace zarn::test {

pid_t startStoreHelper(const std::vector<std::string>& args, std::string_view firstLine) {
  int out[2];
  if (pipe(out) != 0) return -1;
  std::vector<std::string> words = {ZARN_SUITE_STORE_WRITER};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers refer into `words`, which must not change until the spawn is done.
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  // With the parent's write end closed, a helper that exits early ends the read loop through end
  // of file.
  close(out[1]);
  std::string said;
  pollfd ready{out[0], POLLIN, 0};
  while (pid > 0 && said.find('\n') == std::string::npos && poll(&ready, 1, 60'000) == 1) {
    char buffer[64];
    const ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    said.append(buffer, static_cast<std::size_t>(n));
  }
  close(out[0]);
  // The output must be exactly this one line. A helper that said anything else is killed and
  // reaped, leaving no zombie.
  if (pid > 0 && said != std::string(firstLine) + "\n") {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = -1;
  }
  return pid;
}

SuiteLockHolder::SuiteLockHolder(const std::filesystem::path& dir, const std::string& suite,
                                 int seconds)
    : pid_(startStoreHelper({"hold-write-lock", dir.string(), suite, std::to_string(seconds)},
                            "locked")) {
  EXPECT_GT(pid_, 0) << "the lock holder did not take the lock";
}

SuiteLockHolder::~SuiteLockHolder() {
  // Once reaped, the id may belong to another process, so it must not be signalled again.
  if (pid_ > 0 && !reaped_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

bool SuiteLockHolder::holding() {
  if (pid_ <= 0 || reaped_) return false;
  // WNOHANG makes waitpid return 0 at once while the helper runs, and its id once it has exited,
  // which also reaps it.
  if (waitpid(pid_, nullptr, WNOHANG) == pid_) reaped_ = true;
  return !reaped_;
}

void SuiteLockHolder::waitUntilReleased() {
  if (pid_ <= 0 || reaped_) return;
  waitpid(pid_, nullptr, 0);
  reaped_ = true;
}

}  // namespace zarn::test
