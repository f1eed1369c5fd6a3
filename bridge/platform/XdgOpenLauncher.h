#pragma once

#include <string_view>

namespace zarn {

// Opens a URL with the desktop's preferred application by starting `xdg-open URL`.
//
// The program is looked up on PATH and started directly (posix_spawnp, never a shell) with
// the URL as its one argument; the call does not wait for it. A thread of its own waits for
// the program to end, so no zombie process is left behind and no SIGCHLD handler is needed.
class XdgOpenLauncher {
 public:
  enum class Outcome {
    kStarted,  // xdg-open is running with the URL
    kNotAUrl,  // the text is not a URI with a scheme (RFC 3986); nothing was started
    kNoTool,   // no xdg-open on PATH; nothing was started
    kFailed,   // xdg-open was found but could not be started
  };

  // Starts xdg-open for `url` when the text is a URI with a scheme. Such a text begins with
  // a letter, so it can never be taken for one of the tool's options.
  static Outcome open(std::string_view url);
};

}  // namespace zarn
