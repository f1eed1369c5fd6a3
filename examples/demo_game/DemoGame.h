#pragma once

#include <chrono>
#include <cstdint>
#include <istream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "DemoCallbacks.h"

// A host game reduced to what the kit sees of it: it starts the kit and forwards the
// player's steps, given as commands, one per line:
//   start                      start the kit (waits for onInitialized)
//   view <placement> <gameId>  the player sees a promoted game (waits for onDataLoaded)
//   click <placement> <gameId> the player taps it (waits for onDataLoaded)
//   claim <placement> <gameId> the game gives the reward (waits for onDataLoaded)
//   pause | resume             the app goes to the background or comes back
//                              (resume waits for onDataLoaded)
//   quit                       the game ends
// Blank lines are skipped; lines starting with "#" are printed as they stand (narration).
//
// The game serves the kit's main queue from its own thread, as a game loop does once per
// frame: while a command is under way it drains the queue until the awaited callback has
// come and the queue has then stayed idle for a short quiet time, so that every effect of
// the command (a completion, a shared save) has happened before the next command. Between
// commands it waits for the next line and runs nothing.
class DemoGame {
 public:
  struct Settings {
    std::int32_t gameId = 42;
    std::int32_t clientId = 7;
    std::int32_t build = 12;
    std::string env = "prod";
    std::optional<std::string> recordsFile;
    std::chrono::milliseconds answerTimeout{20000};
    std::chrono::milliseconds quietTime{300};
  };

  // Chooses the host-drained main queue; call before anything else touches the kit.
  DemoGame(Settings settings, std::ostream& out);

  // Runs the commands of `in` until "quit" or the end of input. Returns 0 when every
  // command was understood and every awaited callback came, else 1 (the game still runs
  // the remaining commands).
  int run(std::istream& in);

 private:
  enum class Awaited { nothing, initialized, dataLoaded };

  // Runs one command line; false when the line asks to quit.
  bool runLine(const std::string& line);
  // Drains the main queue until `awaited` has come (or the time-out passed), then until the
  // queue has been idle for the quiet time.
  void settle(Awaited awaited);

  Settings settings_;
  std::ostream& out_;
  std::string name_;
  std::shared_ptr<DemoCallbacks> callbacks_;
  bool failed_ = false;
};
