#pragma once

// Another game process that holds a suite's write lock (tests/bridge_helpers): started by the
// constructor, which returns once the lock is held; killed and reaped by the destructor.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace zarn::test {

// Starts the shared-store helper program with `args` (its mode and what follows) and waits up
// to a minute for the line `firstLine` on its output. The helper's id; -1 (the helper killed)
// when it could not be started or did not say that line.
pid_t startStoreHelper(const std::vector<std::string>& args, std::string_view firstLine);

class SuiteLockHolder {
 public:
  // Holds the write lock of `suite` in the app-group directory `dir` for `seconds`, then
  // lets it go and exits. Fails the test when the lock is not held within a minute.
  SuiteLockHolder(const std::filesystem::path& dir, const std::string& suite, int seconds);
  ~SuiteLockHolder();
  SuiteLockHolder(const SuiteLockHolder&) = delete;
  SuiteLockHolder& operator=(const SuiteLockHolder&) = delete;

  // Whether the holder still runs (and so holds the lock).
  bool holding();
  // Waits until the holder has let the lock go and exited.
  void waitUntilReleased();

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
};

}  // namespace zarn::test
