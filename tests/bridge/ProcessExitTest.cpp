#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/ConfigServer.h"
#include "support/TempDir.h"

extern char** environ;

namespace zarn::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// For one game to end once told to quit: far beyond any prompt exit, even under a sanitizer
// on a loaded machine.
constexpr auto kExitBound = std::chrono::seconds(20);

struct Child {
  pid_t pid = 0;
  // When the game has been told to quit, and by when it must have ended.
  Clock::time_point endBy;
  bool ended = false;
  int status = 0;
};

// Starts the exiting game with the kit pointed at `server`, a device of its own under
// `device`, and the game's own arguments `args`.
Child startGame(const TestHttpsServer& server, const fs::path& device,
                std::vector<std::string> args) {
  fs::create_directories(device / "documents");
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) env.emplace_back(*entry);
  env.push_back("ZARN_CONFIG_HOST=" + server.host());
  env.push_back("ZARN_CA_BUNDLE=" + server.caFile().string());
  env.push_back("ZARN_DOCUMENTS_DIR=" + (device / "documents").string());
  env.push_back("ZARN_APP_GROUP_DIR=" + (device / "group").string());
  env.push_back("XDG_DATA_HOME=" + (device / "data").string());
  env.push_back("XDG_DATA_DIRS=" + (device / "system").string());
  std::vector<char*> envp;
  for (auto& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string program = ZARN_EXITING_GAME;
  std::vector<char*> argv = {program.data()};
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  Child child;
  if (posix_spawn(&child.pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) {
    ADD_FAILURE() << "cannot start " << program;
    child.ended = true;
    child.status = -1;
  }
  return child;
}

// Waits for every child until its `endBy`; kills and reaps those still running then and
// returns how many that were.
int reapOrKill(std::vector<Child>& children) {
  int hung = 0;
  auto open =
      std::count_if(children.begin(), children.end(), [](const Child& c) { return !c.ended; });
  while (open > 0) {
    for (Child& child : children) {
      if (child.ended) continue;
      if (::waitpid(child.pid, &child.status, WNOHANG) == child.pid) {
        child.ended = true;
      } else if (Clock::now() > child.endBy) {
        ++hung;
        ::kill(child.pid, SIGKILL);
        ::waitpid(child.pid, &child.status, 0);
        child.ended = true;
      } else {
        continue;
      }
      --open;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return hung;
}

void serveDocuments(TestHttpsServer& server) {
  const std::string version = R"({"name":"xpromo","version":1})";
  server.set(ConfigServer::globalPath("prod", "version.json"), 200, version);
  server.set(ConfigServer::globalPath("prod", "config.json"), 200,
             R"({"configVersion":1,"quests":{}})");
  server.set(ConfigServer::localPath("prod", 42, 7, "version.json"), 200, version);
  server.set(ConfigServer::localPath("prod", 42, 7, "config.json"), 200,
             R"({"configVersion":1,"features":{}})");
}

// Many games quit at once right after their start (their reads, TLS handshakes, downloads
// and stores of the configuration caught wherever they stand), or while a download that the server
// never answers is under way. Every one must end by itself, promptly and cleanly.
TEST(ProcessExitTest, GamesThatQuitAtOnceAllEnd) {
  struct Case {
    const char* name;
    bool stalled;  // the server never answers; the games quit with their request under way
    bool hostTls;  // the game readied OpenSSL itself, before the kit
    int games;
  };
  const Case cases[] = {
      {"right after the start", false, false, 40},
      {"during a stalled download", true, false, 12},
      {"right after the start, OpenSSL readied by the game", false, true, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir temp;
    TestHttpsServer server;
    if (c.stalled) {
      server.setHandler([](const TestHttpsServer::Request&) {
        TestHttpsServer::Reply reply;
        reply.stall = true;
        return reply;
      });
    } else {
      serveDocuments(server);
    }
    server.start();
    const fs::path go = temp.path() / "go";
    std::vector<Child> children;
    for (int i = 0; i < c.games; ++i) {
      // Spread over the first moments of a run: reads, downloads and stores under way.
      std::vector<std::string> args = {"--after", std::to_string(i * 10)};
      if (c.stalled) args = {"--wait-for", go.string()};
      if (c.hostTls) args.insert(args.end(), {"--host-tls", "yes"});
      children.push_back(
          startGame(server, temp.path() / ("device-" + std::to_string(i)), std::move(args)));
      children.back().endBy = Clock::now() + std::chrono::milliseconds(i * 10) + kExitBound;
    }
    if (c.stalled) {
      // Every game's first configuration request has reached the server.
      EXPECT_TRUE(server.waitForCount(ConfigServer::globalPath("prod", "version.json"),
                                      static_cast<std::size_t>(c.games), std::chrono::seconds(60)));
      std::ofstream(go).put('\n');
      for (Child& child : children) child.endBy = Clock::now() + kExitBound;
    }
    EXPECT_EQ(reapOrKill(children), 0) << "of " << c.games << " games";
    for (const Child& child : children) {
      EXPECT_TRUE(WIFEXITED(child.status) && WEXITSTATUS(child.status) == 0)
          << "pid " << child.pid << " status " << child.status;
    }
  }
}

}  // namespace
}  // namespace zarn::test
