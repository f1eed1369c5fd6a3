// Suite files never leave the app-group directory: a link planted at a suite's file name, or
// at the name of one of the files SQLite keeps beside it, makes the suite one that cannot be
// opened; nothing is read from or written to where the link points.

#include <gtest/gtest.h>
#include <unistd.h>

#include <boost/json.hpp>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/SqliteSuiteStore.h"
#include "platform/SuiteFileName.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace zarn {
namespace {

std::string contentOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class SuiteStoreLinkTest : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_);
    fs::create_directories(outside_);
  }

  // The files of the suite "evil", and a file outside the directory a link points at.
  fs::path suiteFile() const { return dir_ / *SuiteFileName::forSuite("evil"); }
  fs::path besideSuite(const std::string& suffix) const {
    return fs::path(suiteFile().string() + suffix);
  }

  test::TempDir temp_;
  fs::path dir_ = temp_.path() / "group";
  fs::path outside_ = temp_.path() / "elsewhere";
  SqliteSuiteStore store_{dir_};
};

TEST_F(SuiteStoreLinkTest, ALinkAtTheSuitesOwnNameIsNeitherFollowedNorReplaced) {
  const struct {
    const char* name;
    bool targetExists;
  } cases[] = {{"link to an existing file", true}, {"dangling link", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path target = outside_ / "target.sqlite";
    fs::remove(target);
    fs::remove(suiteFile());
    if (c.targetExists) std::ofstream(target) << "precious";
    fs::create_symlink(target, suiteFile());

    EXPECT_ANY_THROW(store_.write("evil", "k", "v"));
    EXPECT_EQ(store_.read("evil", "k"), std::nullopt);

    EXPECT_TRUE(fs::is_symlink(suiteFile()));
    EXPECT_EQ(fs::exists(target), c.targetExists);
    if (c.targetExists) {
      EXPECT_EQ(contentOf(target), "precious");
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(outside_), fs::directory_iterator{}),
              c.targetExists ? 1 : 0);
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
      EXPECT_FALSE(fs::exists(fs::path(target.string() + suffix))) << suffix;
    }
  }
}

TEST_F(SuiteStoreLinkTest, ALinkBesideTheSuiteRefusesTheSuite) {
  for (const char* suffix : {"-wal", "-shm", "-journal"}) {
    SCOPED_TRACE(suffix);
    test::TempDir temp;
    const fs::path dir = temp.path() / "group";
    const fs::path outside = temp.path() / "elsewhere";
    fs::create_directories(outside);
    {
      // A suite that holds an entry, written before the link is planted.
      SqliteSuiteStore before(dir);
      before.write("evil", "k", "old");
    }
    const fs::path file = dir / *SuiteFileName::forSuite("evil");
    const fs::path beside(file.string() + suffix);
    fs::remove(beside);
    const fs::path target = outside / "target";
    std::ofstream(target) << "precious";
    fs::create_symlink(target, beside);

    SqliteSuiteStore store(dir);
    EXPECT_ANY_THROW(store.write("evil", "k", "new"));
    // A refused suite reads as one that cannot be opened: no entries.
    EXPECT_EQ(store.read("evil", "k"), std::nullopt);
    EXPECT_EQ(contentOf(target), "precious");
    EXPECT_TRUE(fs::is_symlink(beside));
  }
}

// A hard link at the suite's name shares its content with a file outside the directory: the
// suite is refused and the database outside is never written.
TEST_F(SuiteStoreLinkTest, AHardLinkAtTheSuitesNameRefusesTheSuite) {
  {
    SqliteSuiteStore elsewhere(outside_);
    elsewhere.write("evil", "k", "old");
  }
  const fs::path target = outside_ / *SuiteFileName::forSuite("evil");
  fs::create_hard_link(target, suiteFile());

  EXPECT_ANY_THROW(store_.write("evil", "k", "new"));
  EXPECT_EQ(store_.read("evil", "k"), std::nullopt);
  fs::remove(suiteFile());
  SqliteSuiteStore elsewhere(outside_);
  EXPECT_EQ(elsewhere.read("evil", "k"), boost::json::value("old"));
}

TEST_F(SuiteStoreLinkTest, PlainFilesBesideTheSuiteAreUsedAsUsual) {
  store_.write("evil", "k", "v");
  ASSERT_TRUE(fs::is_regular_file(besideSuite("-wal")));
  SqliteSuiteStore again(dir_);
  again.write("evil", "k", "w");
  EXPECT_EQ(again.read("evil", "k"), boost::json::value("w"));
}

}  // namespace
}  // namespace zarn
