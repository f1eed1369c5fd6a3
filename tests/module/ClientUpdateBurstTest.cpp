#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <string>

#include "support/HandlerGame.h"

namespace zarn::test {
namespace {

// Counts the files renamed into a directory under one name: the file storage replaces a
// file by renaming a finished temporary file over it, so each rename is one write.
class RenameCounter {
 public:
  RenameCounter(const std::filesystem::path& dir, std::string name)
      : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)), name_(std::move(name)) {
    if (fd_ < 0 || ::inotify_add_watch(fd_, dir.c_str(), IN_MOVED_TO) < 0)
      throw std::runtime_error("inotify");
  }
  ~RenameCounter() { ::close(fd_); }
  RenameCounter(const RenameCounter&) = delete;
  RenameCounter& operator=(const RenameCounter&) = delete;

  // The renames onto the name seen since the last call.
  int take() {
    int count = 0;
    alignas(inotify_event) std::array<char, 64 * 1024> buffer;
    for (;;) {
      const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
      if (n <= 0) return count;
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
        if (event->len > 0 && name_ == event->name) ++count;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  }

 private:
  int fd_;
  std::string name_;
};

TEST(ClientUpdateBurstTest, AThousandUpdatesInOneTurnWriteTheStateFileAtMostTwice) {
  HandlerGame game;
  StandardConfig::write(game);
  game.start();
  game.sendSharedData("{}");
  RenameCounter renames(game.harness().documentsDir(),
                        "tovane-" + std::string(HandlerGame::kStateFile));

  const std::size_t calls = game.callCount();
  // Each update follows a change of the record, so every save has newer data than the one
  // before it.
  game.harness().sync([] {
    auto handler = HandlerGame::currentHandler();
    for (int i = 0; i < 1000; ++i) {
      tovane::spawn(handler->updateQuestStatus("burst" + std::to_string(i), 4));
      tovane::spawn(tovane::holding(handler, handler->updateClientData()));
    }
  });
  ASSERT_TRUE(game.harness().waitForCalls(calls + 2000, std::chrono::seconds(60)));
  game.settle();

  const int writes = renames.take();
  EXPECT_GE(writes, 1);
  EXPECT_LE(writes, 2);
  const auto state = game.stateFile();
  ASSERT_TRUE(state);
  EXPECT_EQ(state, game.playerText());
  EXPECT_NE(state->find(R"("burst999":{"id":"burst999","status":4,"params":null})"),
            std::string::npos);
}

}  // namespace
}  // namespace zarn::test
