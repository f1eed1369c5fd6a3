#include "platform/XdgOpenLauncher.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/url/parse.hpp>
#include <cerrno>
#include <string>
#include <system_error>
#include <thread>

extern char** environ;

namespace zarn {
namespace {

// posix_spawnattr_t for the child: an empty signal mask and SIGPIPE at its default, whatever
// the game has blocked or ignored.
class SpawnAttributes {
 public:
  SpawnAttributes() {
    posix_spawnattr_init(&attributes_);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes_, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes_, &defaults);
    posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;

  const posix_spawnattr_t* get() const { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
};

void reapLater(pid_t pid) {
  auto reap = [pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  };
  try {
    std::thread(reap).detach();
  } catch (const std::system_error&) {
    // No thread to spare: the child is left to be reaped when the game ends.
  }
}

}  // namespace

XdgOpenLauncher::Outcome XdgOpenLauncher::open(std::string_view url) {
  // A URI with a scheme holds no NUL, so the argument below carries the whole text.
  if (url.empty() || url.front() == '-' || !boost::urls::parse_uri(url)) return Outcome::kNotAUrl;
  std::string program = "xdg-open";
  std::string argument(url);
  char* argv[] = {program.data(), argument.data(), nullptr};
  SpawnAttributes attributes;
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, program.c_str(), nullptr, attributes.get(), argv, environ);
  if (rc == ENOENT) return Outcome::kNoTool;
  if (rc != 0) return Outcome::kFailed;
  reapLater(pid);
  return Outcome::kStarted;
}

}  // namespace zarn
