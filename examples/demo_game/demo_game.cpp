// A demo host game for the cross-promotion kit: starts the kit for one game and plays the
// player's steps read from a file or standard input (see DemoGame.h for the commands),
// printing in plain words what each callback receives.
//
//   demo_game [--game ID] [--client ID] [--build N] [--env NAME] [--records FILE]
//             [--timeout MS] [--quiet MS] [COMMAND FILE]

#include <exception>
#include <fstream>
#include <iostream>
#include <string>

#include "DemoGame.h"

namespace {

int usage() {
  std::cerr << "usage: demo_game [--game ID] [--client ID] [--build N] [--env NAME]"
               " [--records FILE] [--timeout MS] [--quiet MS] [COMMAND FILE]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  DemoGame::Settings settings;
  std::string commandFile;
  try {
    for (int i = 1; i < argc; ++i) {
      const std::string flag = argv[i];
      if (flag.rfind("--", 0) != 0) {
        if (!commandFile.empty()) return usage();
        commandFile = flag;
        continue;
      }
      if (i + 1 >= argc) return usage();
      const std::string value = argv[++i];
      if (flag == "--game") {
        settings.gameId = std::stoi(value);
      } else if (flag == "--client") {
        settings.clientId = std::stoi(value);
      } else if (flag == "--build") {
        settings.build = std::stoi(value);
      } else if (flag == "--env") {
        settings.env = value;
      } else if (flag == "--records") {
        settings.recordsFile = value;
      } else if (flag == "--timeout") {
        settings.answerTimeout = std::chrono::milliseconds(std::stoi(value));
      } else if (flag == "--quiet") {
        settings.quietTime = std::chrono::milliseconds(std::stoi(value));
      } else {
        std::cerr << "unknown option " << flag << "\n";
        return usage();
      }
    }
  } catch (const std::exception&) {
    return usage();
  }

  std::ifstream commands;
  if (!commandFile.empty()) {
    commands.open(commandFile);
    if (!commands) {
      std::cerr << "cannot read " << commandFile << "\n";
      return 2;
    }
  }
  try {
    DemoGame game(settings, std::cout);
    return game.run(commandFile.empty() ? std::cin : commands);
  } catch (const std::exception& failure) {
    // Only the engine's start inside ZarnFeatures::init throws to the host.
    std::cerr << "demo_game: " << failure.what() << "\n";
    return 1;
  }
}
