#include <gtest/gtest.h>
#include <sys/resource.h>
#include <tovane/Console.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

#include "src/zarn/FileUtility.h"
#include "src/zarn/ZarnConstants.h"
#include "support/EngineHarness.h"

namespace zarn::test {
namespace {

namespace fs = std::filesystem;

class FileUtilityTest : public ::testing::Test {
 protected:
  std::string read(const std::string& name) {
    return harness.await<std::string>([name] { return FileUtility::readData(name); });
  }
  FileUtility::WriteResult write(const std::string& data, const std::string& name) {
    return harness.await<FileUtility::WriteResult>(
        [data, name] { return FileUtility::writeData(data, name); });
  }
  std::string onDisk(const std::string& name) {
    std::ifstream in(harness.documentsDir() / ("tovane-" + name), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::vector<std::string> filesInDocuments() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(harness.documentsDir()))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  EngineHarness harness;
};

TEST_F(FileUtilityTest, WritesAndReadsWholeFilesUnderThePrefix) {
  EXPECT_EQ(read("adwallV2_local.json"), "");
  write(R"({"configVersion":2,"features":{}})", "adwallV2_local.json");
  EXPECT_EQ(read("adwallV2_local.json"), R"({"configVersion":2,"features":{}})");
  write("short", "adwallV2_local.json");
  EXPECT_EQ(read("adwallV2_local.json"), "short");
  write("ž", "other.json");
  EXPECT_EQ(filesInDocuments(),
            (std::vector<std::string>{"tovane-adwallV2_local.json", "tovane-other.json"}));
}

TEST_F(FileUtilityTest, AFileThatIsNotUtf8ReadsAsNothingStored) {
  std::ofstream(harness.documentsDir() / "tovane-bad.json", std::ios::binary) << "caf\xe9";
  EXPECT_EQ(read("bad.json"), "");
}

TEST_F(FileUtilityTest, StoredDataTellsNothingStoredFromUnreadable) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;  // the file as it stands before the read
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"missing", [](const fs::path&) {}, std::string()},
      {"empty", [](const fs::path& file) { std::ofstream(file, std::ios::binary); }, std::string()},
      {"text", [](const fs::path& file) { std::ofstream(file, std::ios::binary) << "{}"; },
       std::string("{}")},
      {"not UTF-8",
       [](const fs::path& file) { std::ofstream(file, std::ios::binary) << "caf\xe9"; },
       std::nullopt},
      {"a directory", [](const fs::path& file) { fs::create_directory(file); }, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = harness.documentsDir() / "tovane-stored.json";
    fs::remove_all(file);
    c.make(file);
    const auto stored = harness.await<std::optional<std::string>>(
        [] { return FileUtility::readStoredData("stored.json"); });
    EXPECT_EQ(stored, c.expected);
    EXPECT_EQ(read("stored.json"), c.expected.value_or(""));
  }
}

TEST_F(FileUtilityTest, ABurstOfWritesOfOneNameEndsWithTheLastData) {
  // Fifty writes started in one step: none overlaps another and the last one's data wins.
  const std::string big(256 * 1024, 'x');
  harness.await<void>([big]() -> tovane::Task<> {
    for (int i = 0; i < 50; ++i)
      tovane::spawn(FileUtility::writeData(big + std::to_string(i), "state.json"));
    tovane::spawn(FileUtility::writeData("last", "state.json"));
    tovane::spawn(FileUtility::writeData("other", "second.json"));
    co_return;
  });
  for (int i = 0; i < 20 && (onDisk("state.json") != "last" || onDisk("second.json") != "other");
       ++i)
    harness.settle();
  EXPECT_EQ(onDisk("state.json"), "last");
  EXPECT_EQ(onDisk("second.json"), "other");
  // No temporary file is left behind.
  EXPECT_EQ(filesInDocuments(),
            (std::vector<std::string>{"tovane-second.json", "tovane-state.json"}));
}

TEST_F(FileUtilityTest, AFailedWriteKeepsTheOldContentWhole) {
  write("old content", "state.json");
  // A file-size limit makes the next write fail part-way, like a full disk.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  rlimit small = old;
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const FileUtility::WriteResult failed = write(std::string(64 * 1024, 'n'), "state.json");
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
  EXPECT_FALSE(failed.written);
  EXPECT_NE(failed.failure.find("File too large"), std::string::npos) << failed.failure;
  EXPECT_EQ(onDisk("state.json"), "old content");
  EXPECT_EQ(filesInDocuments(), std::vector<std::string>{"tovane-state.json"});
  // The next write goes through.
  const FileUtility::WriteResult written = write("new content", "state.json");
  EXPECT_TRUE(written.written);
  EXPECT_EQ(written.failure, "");
  EXPECT_EQ(onDisk("state.json"), "new content");
}

TEST_F(FileUtilityTest, AFailingDirectoryLookupDropsWritesUntilALaterLookupSucceeds) {
  tovane::ConsoleCapture console;
  harness.sync([] { ZarnConstants::environment("staging"); });
  harness.failDocumentsLookup(true);
  write("lost", "state.json");
  EXPECT_EQ(read("state.json"), "");
  EXPECT_TRUE(filesInDocuments().empty());
  harness.failDocumentsLookup(false);
  write("kept", "state.json");
  EXPECT_EQ(read("state.json"), "kept");
  EXPECT_EQ(read("state.json"), "kept");
  // The directory is logged once, at the first lookup that succeeded.
  const std::string dir = harness.documentsDir().string();
  EXPECT_EQ(console.lines(),
            (std::vector<std::string>{"DEBUG LOG kolvari.zarn: Directory info:" + dir,
                                      "DEBUG LOG kolvari.zarn: App Base Dir:" + dir}));
}

}  // namespace
}  // namespace zarn::test
