#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "src/zarn/FileUtility.h"
#include "support/EngineHarness.h"
#include "support/TempDir.h"

namespace zarn::test {
namespace {

namespace fs = std::filesystem;

std::string contentOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The engine's files under hostile names, links and sizes.
class FileUtilitySafetyTest : public ::testing::Test {
 protected:
  fs::path file(const std::string& name) const {
    return harness.documentsDir() / (std::string(FileUtility::kPrefix) + name);
  }
  std::string read(const std::string& name) {
    return harness.await<std::string>([name] { return FileUtility::readData(name); });
  }
  std::optional<std::string> readStored(const std::string& name) {
    return harness.await<std::optional<std::string>>(
        [name] { return FileUtility::readStoredData(name); });
  }
  void write(const std::string& data, const std::string& name) {
    harness.await<void>(
        [data, name]() -> tovane::Task<> { co_await FileUtility::writeData(data, name); });
  }
  // Holds the engine's worker thread (where files are read and written) until the promise
  // is kept.
  void holdWorker(std::shared_future<void> until) {
    std::promise<void> held;
    auto started = held.get_future();
    harness.engine().postBlocking([&held, until] {
      held.set_value();
      until.wait();
    });
    started.wait();
  }

  EngineHarness harness;
  TempDir outside;
};

TEST_F(FileUtilitySafetyTest, ALinkAtAnEngineFileIsNeitherReadThroughNorWrittenThrough) {
  const fs::path secret = outside.path() / "secret.json";
  std::ofstream(secret, std::ios::binary) << R"({"id":"not yours"})";
  fs::create_symlink(secret, file("state.json"));

  EXPECT_EQ(readStored("state.json"), std::nullopt);
  EXPECT_EQ(read("state.json"), "");

  // A write replaces the link itself with a file of its own.
  write("mine", "state.json");
  EXPECT_FALSE(fs::is_symlink(file("state.json")));
  EXPECT_EQ(contentOf(file("state.json")), "mine");
  EXPECT_EQ(contentOf(secret), R"({"id":"not yours"})");
}

TEST_F(FileUtilitySafetyTest, LinksPlantedAtPredictableTemporaryNamesAreNeverOpened) {
  // Every name a writer of this process could pick by its id and a counter leads outside.
  const std::string pid = std::to_string(::getpid());
  std::vector<fs::path> targets;
  for (int n = 0; n < 64; ++n) {
    targets.push_back(outside.path() / ("victim-" + std::to_string(n)));
    std::ofstream(targets.back(), std::ios::binary) << "untouched";
    fs::path planted = file("state.json");
    planted += ".tmp-" + pid + "-" + std::to_string(n);
    fs::create_symlink(targets.back(), planted);
  }
  // With unnamed temporary files, then as on a file system that has none.
  for (const bool named : {false, true}) {
    SCOPED_TRACE(named ? "named temporary files" : "unnamed temporary files");
    if (named) {
      harness.sync([] {
        FileUtility::setWriteFault([](FileUtility::WriteStep step, std::string_view) {
          return step == FileUtility::WriteStep::kOpenTemporary ? EOPNOTSUPP : 0;
        });
      });
    }
    for (int i = 0; i < 8; ++i) write("save " + std::to_string(i), "state.json");

    EXPECT_EQ(contentOf(file("state.json")), "save 7");
    EXPECT_FALSE(fs::is_symlink(file("state.json")));
    for (const auto& target : targets) {
      SCOPED_TRACE(target.string());
      EXPECT_EQ(contentOf(target), "untouched");
    }
  }
}

TEST_F(FileUtilitySafetyTest, AFileLargerThanTheLimitIsRefusedWithoutBeingRead) {
  struct Case {
    const char* name;
    std::uintmax_t size;
    bool read;
  };
  const std::uintmax_t limit = std::uintmax_t{64} << 20;
  const Case cases[] = {
      {"at the limit", limit, true},
      {"one byte over", limit + 1, false},
      {"a gigabyte", std::uintmax_t{1} << 30, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A sparse file of blanks: valid text of any size, costing no disk.
    { std::ofstream(file("big.json"), std::ios::binary | std::ios::trunc); }
    fs::resize_file(file("big.json"), c.size);
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    const std::optional<std::string> stored = readStored("big.json");
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    ASSERT_EQ(stored.has_value(), c.read);
    if (c.read) {
      EXPECT_EQ(stored->size(), c.size);
    } else {
      EXPECT_EQ(read("big.json").size(), 0u);
      // Refused before anything was read: the peak stays far below the file.
      EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 16 * 1024);  // KiB
    }
    fs::remove(file("big.json"));
  }
}

TEST_F(FileUtilitySafetyTest, AFifoInPlaceOfAFileIsRefusedWithoutBlocking) {
  ASSERT_EQ(::mkfifo(file("state.json").c_str(), 0600), 0);
  EXPECT_EQ(readStored("state.json"), std::nullopt);
  EXPECT_EQ(read("state.json"), "");
}

// A read returns the newest text written or waiting to be written for its name, in the
// order the loop saw the calls, while the worker that writes files is held.
TEST_F(FileUtilitySafetyTest, AReadSeesTheNewestSaveInFlightOrWaiting) {
  write("on disk", "state.json");
  std::promise<void> release;
  holdWorker(release.get_future().share());

  struct Seen {
    std::string beforeAnyWrite, whileWriting, whileWaiting, ofOtherName;
  };
  auto seen = std::make_shared<Seen>();
  auto reads = std::make_shared<std::vector<std::string>>();
  std::promise<void> started;
  harness.engine().post([seen, &started] {
    auto note = [](std::string* into, std::string name) -> tovane::Task<> {
      *into = co_await FileUtility::readData(std::move(name));
    };
    tovane::spawn(note(&seen->beforeAnyWrite, "state.json"));
    tovane::spawn(FileUtility::writeData("first", "state.json"));
    tovane::spawn(note(&seen->whileWriting, "state.json"));
    tovane::spawn(FileUtility::writeData("second", "state.json"));
    tovane::spawn(FileUtility::writeData("third", "state.json"));
    tovane::spawn(note(&seen->whileWaiting, "state.json"));
    tovane::spawn(note(&seen->ofOtherName, "other.json"));
    started.set_value();
  });
  started.get_future().wait();
  release.set_value();
  for (int i = 0; i < 20 && contentOf(file("state.json")) != "third"; ++i) harness.settle();

  EXPECT_EQ(seen->beforeAnyWrite, "on disk");
  EXPECT_EQ(seen->whileWriting, "first");
  EXPECT_EQ(seen->whileWaiting, "third");
  EXPECT_EQ(seen->ofOtherName, "");
  EXPECT_EQ(contentOf(file("state.json")), "third");
  EXPECT_EQ(read("state.json"), "third");
}

}  // namespace
}  // namespace zarn::test
