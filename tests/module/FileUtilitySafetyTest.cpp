#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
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
  FileUtility::WriteResult write(const std::string& data, const std::string& name) {
    return harness.await<FileUtility::WriteResult>(
        [data, name] { return FileUtility::writeData(data, name); });
  }
  std::vector<std::string> temporaryNames() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(harness.documentsDir())) {
      const std::string name = entry.path().filename().string();
      if (name.find(".tmp-") != std::string::npos) names.push_back(name);
    }
    return names;
  }
  void setWriteFault(FileUtility::WriteFault fault) {
    harness.sync([&fault] { FileUtility::setWriteFault(std::move(fault)); });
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
      setWriteFault([](FileUtility::WriteStep step, std::string_view) {
        return step == FileUtility::WriteStep::kOpenTemporary ? EOPNOTSUPP : 0;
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

// While its data is written, a temporary file has no name (or, where the file system offers
// no unnamed files, a random one whose lock the writer holds); a failed write reports its
// failure and leaves the old content and no temporary file.
TEST_F(FileUtilitySafetyTest, AWriteTellsWhetherItsDataReachedTheDisk) {
  struct Case {
    const char* name;
    bool named;
    int error;  // injected at the write step; 0: none
  };
  const Case cases[] = {
      {"unnamed, written", false, 0},
      {"named, written", true, 0},
      {"unnamed, disk full", false, ENOSPC},
      {"named, disk full", true, ENOSPC},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setWriteFault({});
    write("old", "state.json");
    std::promise<void> reached;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    setWriteFault([&c, &reached, released](FileUtility::WriteStep step, std::string_view name) {
      if (step == FileUtility::WriteStep::kOpenTemporary) return c.named ? EOPNOTSUPP : 0;
      if (name == "state.json") {
        reached.set_value();
        released.wait();
      }
      return c.error;
    });
    auto result = std::make_shared<std::promise<FileUtility::WriteResult>>();
    harness.engine().post([result] {
      auto run = [](std::shared_ptr<std::promise<FileUtility::WriteResult>> r) -> tovane::Task<> {
        r->set_value(co_await FileUtility::writeData("new", "state.json"));
      };
      tovane::spawn(run(result));
    });
    reached.get_future().wait();
    const std::vector<std::string> midway = temporaryNames();
    if (c.named) {
      ASSERT_EQ(midway.size(), 1u);
      const fs::path temp = harness.documentsDir() / midway[0];
      const int fd = ::open(temp.c_str(), O_RDONLY | O_CLOEXEC);
      EXPECT_NE(::flock(fd, LOCK_EX | LOCK_NB), 0);
      ::close(fd);
    } else {
      EXPECT_EQ(midway, std::vector<std::string>{});
    }
    release.set_value();
    const FileUtility::WriteResult done = result->get_future().get();

    EXPECT_EQ(done.written, c.error == 0);
    EXPECT_EQ(contentOf(file("state.json")), c.error == 0 ? "new" : "old");
    if (c.error != 0) {
      EXPECT_NE(done.failure.find("No space left on device"), std::string::npos) << done.failure;
    }
    EXPECT_EQ(temporaryNames(), std::vector<std::string>{});
  }
}

// A call whose data a newer call replaced while it waited completes with the newer data's
// result: here the running write lands and the one after it fails.
TEST_F(FileUtilitySafetyTest, ReplacedWaitingDataTakesTheResultOfItsReplacement) {
  auto writes = std::make_shared<std::atomic<int>>(0);
  setWriteFault([writes](FileUtility::WriteStep step, std::string_view) {
    return step == FileUtility::WriteStep::kWrite && writes->fetch_add(1) > 0 ? EIO : 0;
  });
  std::promise<void> release;
  holdWorker(release.get_future().share());
  using Results = std::vector<std::pair<std::string, bool>>;
  auto results = std::make_shared<Results>();
  harness.sync([results] {
    auto run = [](std::string data, std::shared_ptr<Results> r) -> tovane::Task<> {
      const FileUtility::WriteResult done = co_await FileUtility::writeData(data, "state.json");
      r->emplace_back(data, done.written);
    };
    tovane::spawn(run("first", results));
    tovane::spawn(run("second", results));
    tovane::spawn(run("third", results));
  });
  release.set_value();
  // The results are kept on the loop; read them there.
  auto seen = [&] {
    Results copy;
    harness.sync([&] { copy = *results; });
    return copy;
  };
  for (int i = 0; i < 20 && seen().size() < 3; ++i) harness.settle();
  EXPECT_EQ(seen(), (Results{{"first", true}, {"second", false}, {"third", false}}));
  EXPECT_EQ(writes->load(), 2);
  EXPECT_EQ(contentOf(file("state.json")), "first");
}

}  // namespace
}  // namespace zarn::test
