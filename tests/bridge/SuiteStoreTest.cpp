/*
 * Tests the SQLite store of suites from the naming of its files up to its recovery from damage.
 * Suite names go through `SuiteFileName`, values are written and read through a store on a
 * temporary directory, and the results are checked both through the store and on the files
 * themselves. A second store on the same directory often does the last read, which shows that a
 * value is in the file under the suite's name and not just reachable through the first store's
 * connection. The damage tests spoil a file behind the store's back, then look for the copy kept
 * aside and the log line about it.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <boost/json.hpp>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/SqliteSuiteStore.h"
#include "platform/SuiteFileName.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace zarn {
namespace {

using namespace std::string_literals;

// Every file below `root`, as paths relative to it.
std::set<std::string> filesBelow(const fs::path& root) {
  std::set<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    // Only directories are left out, so SQLite's side files are listed as well.
    if (!entry.is_directory()) files.insert(entry.path().lexically_relative(root).string());
  }
  return files;
}

// Names from a downloaded configuration that must neither leave the directory nor collide.
const std::vector<std::string> kHostileNames = {
    "../x",
    "/tmp/x",
    "a/b",
    "..",
    ".",
    "~",
    "\0"s,
    "a\0b"s,
    "a\nb",
    "\x1b[31m",
    "a%2Fb",
    "a%2fb",
    "a_b",
    "a-b",
    "A/B",
    "caf\xc3\xa9",
    "group.kolvari.shared",
    std::string(10'000, 'x'),
    std::string(10'000, 'x') + "y",
    std::string(9'999, 'x'),
    std::string(200, '/'),
    std::string(73, 'a'),
    std::string(74, 'a'),
    std::string(400, '.'),
};

// The list pairs names that a careless mapping would merge, such as "a/b" with "a%2Fb", "a%2Fb"
// with "a%2fb", or two long names that differ in their last character alone.
TEST(SuiteFileNameTest, EveryNameIsOnePlainFileNameAndNoTwoNamesShareOne) {
  std::set<std::string> fileNames;
  for (const std::string& suite : kHostileNames) {
    SCOPED_TRACE(testing::PrintToString(suite.substr(0, 40)));
    auto name = SuiteFileName::forSuite(suite);
    ASSERT_TRUE(name.has_value());
    // The names of about 10,000 characters have to be shortened to meet this limit, and must still
    // differ afterwards.
    EXPECT_LE(name->size(), SuiteFileName::kMaxLength);
    EXPECT_NE(*name, ".");
    EXPECT_NE(*name, "..");
    for (char c : *name) {
      auto byte = static_cast<unsigned char>(c);
      // Allows the bytes 0x21 to 0x7E except the two slashes. The cast makes a byte such as 0xC3
      // count as 195 where plain char is signed.
      EXPECT_TRUE(byte > 0x20 && byte < 0x7F && c != '/' && c != '\\') << int(byte);
    }
    // `second` is false when the set already holds the name, which means that an earlier suite has
    // the same file.
    EXPECT_TRUE(fileNames.insert(*name).second) << "shared file name " << *name;
  }
}

TEST(SuiteFileNameTest, LongNamesAreHashedApartFromEscapedNames) {
  auto longName = SuiteFileName::forSuite(std::string(10'000, 'x'));
  ASSERT_TRUE(longName);
  ASSERT_EQ(longName->front(), '~');
  // The hashed form itself, given as a suite name, is escaped and so names another file.
  std::string lookalike = longName->substr(0, longName->size() - std::string(".sqlite").size());
  EXPECT_NE(SuiteFileName::forSuite(lookalike), longName);
  // Letters, digits, underscore and hyphen stand for themselves. Other characters are escaped by
  // their byte in upper-case hex: in "../x" each dot becomes %2E and the slash %2F.
  EXPECT_EQ(SuiteFileName::forSuite("Ab_9-z"), "Ab_9-z.sqlite");
  EXPECT_EQ(SuiteFileName::forSuite("../x"), "%2E%2E%2Fx.sqlite");
  // The empty name has no file at all, so callers must check the result before using it.
  EXPECT_EQ(SuiteFileName::forSuite(""), std::nullopt);
}

// The fixture leaves `dir_` uncreated, two levels below the temporary directory, so that tests can
// tell whether the store made it or can put something else there first.
class SuiteStoreTest : public testing::Test {
 protected:
  test::TempDir temp_;
  fs::path dir_ = temp_.path() / "group" / "suites";
  void expectKeptAsideOnce(const fs::path& file, const std::string& content);

  std::vector<std::string> logged_;
  // Declared last because it uses the members above: it is built from `dir_`, and its log function
  // appends to `logged_`. Members are destroyed in reverse order, so the log outlives the store.
  SqliteSuiteStore store_{dir_, {SqliteSuiteStore::kBusyTimeout, [this](std::string_view line) {
                                   logged_.emplace_back(line);
                                 }}};
};

// Builds a value shaped like a game's shared entry; only the two given fields vary.
boost::json::value entry(std::string_view allGames, std::string_view lastUpdate) {
  return boost::json::object{
      {"allGamesData", allGames}, {"lastUpdate", lastUpdate}, {"crossGameProgress", "p"}};
}

// Runs `sql` on the suite file directly, as a damaged or foreign writer would.
void runSql(const fs::path& file, const char* sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
}

// Covers a replaced key, the same key in two suites, and a missing key and a missing suite, which
// both read as no value.
TEST_F(SuiteStoreTest, StoresReplacesAndReadsBackValues) {
  EXPECT_EQ(store_.read("group.a", "k"), std::nullopt);
  EXPECT_FALSE(fs::exists(dir_)) << "a read creates nothing";

  store_.write("group.a", "kv_1", entry("one", "10"));
  // The mixed array shows that numbers, text, null and fractions keep their JSON types.
  store_.write("group.a", "kv_2", boost::json::array{1, "two", nullptr, 2.5});
  store_.write("group.a", "kv_1", entry("one again", "11"));
  store_.write("group.b", "kv_1", "other suite");

  EXPECT_EQ(store_.read("group.a", "kv_1"), entry("one again", "11"));
  // The extra parentheses keep the macro from splitting the array at its commas.
  EXPECT_EQ(store_.read("group.a", "kv_2"), (boost::json::array{1, "two", nullptr, 2.5}));
  EXPECT_EQ(store_.read("group.b", "kv_1"), boost::json::value("other suite"));
  EXPECT_EQ(store_.read("group.a", "kv_3"), std::nullopt);
  EXPECT_EQ(store_.read("group.c", "kv_1"), std::nullopt);
}

// The `s` suffix keeps the NUL inside the key. Were keys cut at the NUL, both would become "k",
// the second write would replace the first, and the read of "k" would find a value.
TEST_F(SuiteStoreTest, KeysAreComparedWholeNulAndLetterCaseIncluded) {
  store_.write("s", "k\0a"s, "first");
  store_.write("s", "k\0b"s, "second");
  store_.write("s", "K", "upper");
  store_.write("s", "", "empty key");
  EXPECT_EQ(store_.read("s", "k\0a"s), boost::json::value("first"));
  EXPECT_EQ(store_.read("s", "k\0b"s), boost::json::value("second"));
  EXPECT_EQ(store_.read("s", "k"), std::nullopt);
  EXPECT_EQ(store_.read("s", "K"), boost::json::value("upper"));
  EXPECT_EQ(store_.read("s", ""), boost::json::value("empty key"));
}

TEST_F(SuiteStoreTest, HostileNamesStayInsideTheDirectoryAndKeepTheirOwnValues) {
  for (std::size_t i = 0; i < kHostileNames.size(); ++i) {
    // Each suite stores its own index under the same key, so two names sharing a file would show
    // up as a wrong number when read back.
    store_.write(kHostileNames[i], "k", static_cast<std::int64_t>(i));
  }
  // Nothing outside the directory, and one database file per name inside it.
  for (const std::string& file : filesBelow(temp_.path())) {
    // Paths are relative to the temporary directory, so a proper file is exactly
    // group/suites/name. A name that climbed out or made a subdirectory would have another parent.
    EXPECT_EQ(fs::path(file).parent_path(), fs::path("group") / "suites") << file;
  }
  std::set<std::string> databases;
  for (const std::string& file : filesBelow(dir_)) {
    // Side files end in ".sqlite-wal" or ".sqlite-shm", which the library takes as the whole
    // extension, so they are not counted.
    if (fs::path(file).extension() == ".sqlite") databases.insert(file);
  }
  EXPECT_EQ(databases.size(), kHostileNames.size());
  for (std::size_t i = 0; i < kHostileNames.size(); ++i) {
    EXPECT_EQ(store_.read(kHostileNames[i], "k"), boost::json::value(static_cast<std::int64_t>(i)))
        << testing::PrintToString(kHostileNames[i].substr(0, 40));
  }
}

// An empty suite name is no error: the write returns normally, but makes neither a file nor the
// directory.
TEST_F(SuiteStoreTest, AnEmptyNameWritesNothing) {
  store_.write("", "k", "v");
  EXPECT_FALSE(fs::exists(dir_));
  EXPECT_EQ(store_.read("", "k"), std::nullopt);
}

// Reads the file byte for byte. One that cannot be opened gives an empty text, not a failure.
std::string contentOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The files kept aside beside `file` after damage: name and content.
std::map<std::string, std::string> keptAside(const fs::path& file) {
  std::map<std::string, std::string> kept;
  const std::string prefix = file.filename().string() + ".damaged-";
  for (const auto& entry : fs::directory_iterator(file.parent_path())) {
    const std::string name = entry.path().filename().string();
    // The WAL and shared-memory files moved along with a database carry the same prefix; skipping
    // them leaves one item for each damage.
    if (name.starts_with(prefix) && !name.ends_with("-wal") && !name.ends_with("-shm")) {
      kept[name] = contentOf(entry.path());
    }
  }
  return kept;
}

// `file` was kept aside once, holding `content`, and one log line names the damage and the
// name it was kept under.
void SuiteStoreTest::expectKeptAsideOnce(const fs::path& file, const std::string& content) {
  const auto kept = keptAside(file);
  // Stops here on a wrong count, since the next line uses the first item. The return leaves only
  // this helper, not the calling test.
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept.begin()->second, content);
  ASSERT_EQ(logged_.size(), 1u);
  EXPECT_NE(logged_[0].find("damaged"), std::string::npos) << logged_[0];
  EXPECT_NE(logged_[0].find(kept.begin()->first), std::string::npos) << logged_[0];
}

// Fills the suite, then scribbles over every page after the schema page.
void corrupt(SqliteSuiteStore& store, const fs::path& file) {
  // With over 100 bytes of text in each, 200 entries take more than 20,000 bytes, well past the
  // 12,288 asked for below.
  for (int i = 0; i < 200; ++i) {
    store.write("group.a", "kv_" + std::to_string(i), entry(std::string(100, 'a'), "1"));
  }
  // Pages still in the WAL would be read in place of the scribbled ones and hide the damage.
  runSql(file, "PRAGMA wal_checkpoint(TRUNCATE)");  // every page in the database file
  ASSERT_GT(fs::file_size(file), 3 * 4096u);
  // Opening for reading as well as writing keeps the content; a stream opened for output alone
  // would empty the file.
  std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
  // The first 4096 bytes stay whole, so the file still looks like a database and the damage shows
  // only when later pages are used.
  out.seekp(4096);
  const std::string scribble(fs::file_size(file) - 4096, '\xA5');
  out.write(scribble.data(), static_cast<std::streamsize>(scribble.size()));
}

// The file lacks SQLite's header, so the damage is there from the first access. That access is a
// read, which finds nothing and does not throw.
TEST_F(SuiteStoreTest, AFileThatIsNotADatabaseIsKeptAsideAndAFreshSuiteTakesItsPlace) {
  fs::create_directories(dir_);
  const fs::path file = dir_ / *SuiteFileName::forSuite("group.a");
  const std::string garbage(8192, 'G');
  std::ofstream(file, std::ios::binary) << garbage;

  EXPECT_EQ(store_.read("group.a", "k"), std::nullopt);
  store_.write("group.a", "k", "v");
  EXPECT_EQ(store_.read("group.a", "k"), boost::json::value("v"));
  EXPECT_EQ(SqliteSuiteStore(dir_).read("group.a", "k"), boost::json::value("v"));
  // One copy and one log line for the read and writes together: the damage is handled once, not
  // once per call.
  expectKeptAsideOnce(file, garbage);
}

TEST_F(SuiteStoreTest, ACorruptDatabaseIsKeptAsideAndAFreshSuiteTakesItsPlace) {
  const fs::path file = dir_ / *SuiteFileName::forSuite("group.a");
  {
    SqliteSuiteStore writer(dir_);
    corrupt(writer, file);
  }
  // Taken after the writer is gone, so it holds the bytes as `store_` will find them.
  const std::string damaged = contentOf(file);
  // A write to the damaged suite lands in a fresh one; the old entries are gone with it.
  store_.write("group.a", "kv_new", "v");
  EXPECT_EQ(store_.read("group.a", "kv_new"), boost::json::value("v"));
  EXPECT_EQ(store_.read("group.a", "kv_7"), std::nullopt);
  expectKeptAsideOnce(file, damaged);
}

// Here the read meets the damage first, while the test above begins with a write.
TEST_F(SuiteStoreTest, AReadOfACorruptDatabaseFindsNoEntriesAndTheNextWriteLands) {
  const fs::path file = dir_ / *SuiteFileName::forSuite("group.a");
  {
    SqliteSuiteStore writer(dir_);
    corrupt(writer, file);
  }
  EXPECT_EQ(store_.read("group.a", "kv_7"), std::nullopt);
  store_.write("group.a", "kv_7", "v");
  EXPECT_EQ(SqliteSuiteStore(dir_).read("group.a", "kv_7"), boost::json::value("v"));
  // The write after the read sets nothing further aside.
  EXPECT_EQ(keptAside(file).size(), 1u);
}

TEST_F(SuiteStoreTest, EachDamageIsKeptUnderANameOfItsOwn) {
  fs::create_directories(dir_);
  const fs::path file = dir_ / *SuiteFileName::forSuite("group.a");
  for (const char* garbage : {"first garbage", "second garbage", "third garbage"}) {
    // A suite replaced whole by something that is not a database.
    fs::remove(file.string() + "-wal");
    // The side files belong to the database of the round before and must not be paired with the
    // new content.
    fs::remove(file.string() + "-shm");
    // Each round starts with another letter, so the three files differ in content as well as in
    // their last words.
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        << std::string(4096, garbage[0]) << garbage;
    // A new store each round opens the replaced file by its name, with no connection left from the
    // round before.
    SqliteSuiteStore store(dir_);
    store.write("group.a", "k", garbage);
    EXPECT_EQ(store.read("group.a", "k"), boost::json::value(garbage));
  }
  // All three within a second or so: none overwrote another.
  const auto kept = keptAside(file);
  // Had two damages been given the same name, the map would hold fewer than three.
  EXPECT_EQ(kept.size(), 3u);
}

// How many of this process's open files are `file`.
int openCount(const fs::path& file) {
  int count = 0;
  for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    // The kernel gives the full path of the open file, so `file` must be absolute and free of
    // links to match. A descriptor whose link cannot be read yields an empty path and is not
    // counted, instead of throwing.
    if (fs::read_symlink(fd.path(), ec) == file) ++count;
  }
  return count;
}

// After eleven writes and ten reads on one suite, its database and its WAL must each be open just
// once. Opening a second suite adds a connection of its own and leaves the first in place.
TEST_F(SuiteStoreTest, EachSuiteKeepsOneConnectionOpen) {
  const fs::path file = dir_ / *SuiteFileName::forSuite("group.a");
  store_.write("group.a", "k", "v");
  for (int i = 0; i < 10; ++i) {
    store_.write("group.a", "k" + std::to_string(i), "v");
    EXPECT_EQ(store_.read("group.a", "k"), boost::json::value("v"));
  }
  store_.write("group.b", "k", "v");
  EXPECT_EQ(openCount(file), 1);
  EXPECT_EQ(openCount(fs::path(file.string() + "-wal")), 1);
  EXPECT_EQ(openCount(dir_ / *SuiteFileName::forSuite("group.b")), 1);
}

TEST_F(SuiteStoreTest, AKeptConnectionFollowsTheSuitesNameWhenAnotherProcessMovesTheFile) {
  const fs::path file = dir_ / *SuiteFileName::forSuite("group.a");
  store_.write("group.a", "k", "before");
  // As another game does when it finds the suite damaged: the file and its WAL set aside.
  for (const char* suffix : {"", "-wal"}) {
    // The suffix goes after ".moved", so the WAL keeps the name SQLite expects beside the moved
    // database.
    fs::rename(file.string() + suffix, file.string() + ".moved" + suffix);
  }
  fs::remove(file.string() + "-shm");
  // An open descriptor follows a renamed file, so a store that kept using its old connection would
  // still read "before".
  EXPECT_EQ(store_.read("group.a", "k"), std::nullopt);
  store_.write("group.a", "k", "after");
  // A fresh store opens the file by name, as another process would; it would miss a value written
  // to the moved file.
  EXPECT_EQ(SqliteSuiteStore(dir_).read("group.a", "k"), boost::json::value("after"));
}

// Bad text in one row is not treated as a damaged suite: the read of that key throws, and the
// other key can still be read. The statement adds that key as the blob X'6E', the single byte of
// "n".
TEST_F(SuiteStoreTest, AStoredTextThatIsNotJsonIsAFailureOfTheRead) {
  store_.write("group.a", "k", "v");
  runSql(dir_ / *SuiteFileName::forSuite("group.a"),
         "UPDATE entries SET value = '{not json'; INSERT INTO entries VALUES(X'6E', 'null');");
  EXPECT_THROW(store_.read("group.a", "k"), std::exception);
  // A stored JSON null is a value, distinct from the `std::nullopt` of a missing key.
  EXPECT_EQ(store_.read("group.a", "n"), boost::json::value(nullptr));
}

// SQLite takes a file of zero bytes as a valid database without tables, so the read must cope with
// the missing table.
TEST_F(SuiteStoreTest, AnEmptyDatabaseFileHasNoValuesAndTakesWrites) {
  fs::create_directories(dir_);
  std::ofstream(dir_ / *SuiteFileName::forSuite("group.a"));
  EXPECT_EQ(store_.read("group.a", "k"), std::nullopt);
  store_.write("group.a", "k", "v");
  EXPECT_EQ(store_.read("group.a", "k"), boost::json::value("v"));
}

TEST_F(SuiteStoreTest, AWriteWhereTheDirectoryCannotBeMadeThrows) {
  std::ofstream(temp_.path() / "group");  // a file where the directory should be
  // A write that cannot be stored throws, while a read in the same state just finds no value.
  EXPECT_THROW(store_.write("group.a", "k", "v"), std::exception);
  EXPECT_EQ(store_.read("group.a", "k"), std::nullopt);
}

// The app-group variable comes first, then the data home, then .local/share below the home
// directory. An empty variable counts as unset, a relative data home is passed over, and with none
// of the three there is no directory.
TEST(SuiteStoreDirectoryTest, ComesFromTheEnvironment) {
  struct Case {
    const char* appGroupDir;
    const char* dataHome;
    const char* home;
    std::optional<fs::path> expected;
  };
  const std::string folder(SqliteSuiteStore::kDefaultFolderName);
  const Case cases[] = {
      {"/g/suites", "/data", "/home/p", fs::path("/g/suites")},
      {"", "/data", "/home/p", fs::path("/data") / folder},
      {nullptr, "/data", "/home/p", fs::path("/data") / folder},
      {nullptr, "relative/data", "/home/p", fs::path("/home/p/.local/share") / folder},
      {nullptr, "", "/home/p", fs::path("/home/p/.local/share") / folder},
      {nullptr, nullptr, nullptr, std::nullopt},
  };
  // A null pointer removes the variable, whereas "" sets it to an empty text; the cases need both.
  auto set = [](const char* name, const char* value) {
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  };
  for (const Case& c : cases) {
    set("ZARN_APP_GROUP_DIR", c.appGroupDir);
    set("XDG_DATA_HOME", c.dataHome);
    set("HOME", c.home);
    EXPECT_EQ(SqliteSuiteStore::defaultDirectory(), c.expected)
        << (c.appGroupDir ? c.appGroupDir : "-") << " " << (c.dataHome ? c.dataHome : "-");
  }
}

}  // namespace
}  // namespace zarn
