/*
 * Exercises the Linux platform against real files, environment variables and child processes.
 * Fixtures build a temporary tree and point the environment at it before the code under test reads
 * it: a fake xdg-open for opening URLs, desktop entries for scheme lookup and a machine-id file
 * for the vendor identifier. Because launches finish in another process, those tests poll for
 * their effects. Environment changes affect the whole process, so a test has to set the variables
 * it depends on.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/DesktopEntrySchemes.h"
#include "platform/LinuxPlatform.h"
#include "platform/MachineVendorId.h"
#include "platform/XdgOpenLauncher.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace zarn {
namespace {

using namespace std::string_literals;

void writeFile(const fs::path& file, std::string_view text) {
  fs::create_directories(file.parent_path());
  // The temporary stream closes at the end of the statement, so the text is on file before the
  // caller goes on. An existing file is replaced.
  std::ofstream(file, std::ios::binary) << text;
}

std::string readFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Polls `done` until it holds or ten seconds pass; for work of a child process.
template <typename Done>
bool eventually(Done done) {
  // The steady clock keeps the limit correct even if the system time is changed meanwhile.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Processes whose parent is this process, zombies included.
int childProcesses() {
  int count = 0;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    // Process folders have purely numeric names; the rest of /proc is not about single processes.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    // The program name stands in parentheses and may itself contain spaces or a ')', so parsing
    // starts after the last one. From "42 (a) b) S 7" the rest is "S 7", giving state S and parent
    // 7.
    auto close = text.rfind(')');
    // A process can end between the listing and the read, which leaves no text to parse.
    if (close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 2));
    std::string state;
    long parent = 0;
    rest >> state >> parent;
    if (parent == getpid()) ++count;
  }
  return count;
}

// A PATH holding only a fake xdg-open that writes its argument count and arguments, one a
// line, to a file of its own in the record folder.
class XdgOpenTest : public testing::Test {
 protected:
  void SetUp() override {
    // The script writes under a temporary name and then renames, so a test never reads a
    // half-written record. The process id in the name keeps calls apart. It sets its own PATH
    // because the one it inherits holds no mv.
    writeFile(bin_ / "xdg-open",
              "#!/bin/sh\nPATH=/usr/bin:/bin\nprintf '%s\\n' \"$#\" \"$@\" > \"" +
                  (records_ / "call.tmp").string() + "$$\"\nmv \"" +
                  (records_ / "call.tmp").string() + "$$\" \"" + (records_ / "call").string() +
                  "$$\"\n");
    fs::permissions(bin_ / "xdg-open", fs::perms::owner_all);
    fs::create_directories(records_);
    // Replaces PATH entirely, so a real xdg-open on the machine cannot be started by these tests.
    setenv("PATH", bin_.c_str(), 1);
  }

  std::vector<std::string> records() const {
    std::vector<std::string> calls;
    for (const auto& entry : fs::directory_iterator(records_)) {
      // Skips records that the script has not renamed yet.
      if (entry.path().filename().string().rfind("call.tmp", 0) != 0) {
        calls.push_back(readFile(entry.path()));
      }
    }
    return calls;
  }

  // Declared first because the paths below are built from it, and members are initialised in order
  // of declaration.
  test::TempDir temp_;
  fs::path bin_ = temp_.path() / "bin";
  fs::path records_ = temp_.path() / "records";
};

TEST_F(XdgOpenTest, StartsXdgOpenWithTheUrlAsItsOneArgumentAndReapsIt) {
  // Shell syntax in a URL stays text: no shell ever sees it.
  const std::string url = "https://x.example/a;b&c=$(touch%20pwned)'?q=1&r=2#top";
  const fs::path pwned = fs::current_path() / "pwned";
  EXPECT_EQ(XdgOpenLauncher::open(url), XdgOpenLauncher::Outcome::kStarted);
  // The launcher returns once the tool has started, so the record may appear later.
  ASSERT_TRUE(eventually([&] { return records().size() == 1; }));
  // The leading 1 is the argument count: the URL arrived whole and unsplit.
  EXPECT_EQ(records().front(), "1\n" + url + "\n");
  EXPECT_FALSE(fs::exists(pwned));
  // A finished child that nobody waited for stays listed as a zombie, so a count of zero shows
  // that it was reaped.
  EXPECT_TRUE(eventually([] { return childProcesses() == 0; })) << "xdg-open was not reaped";
}

TEST_F(XdgOpenTest, ATextThatIsNotAUriWithASchemeStartsNothing) {
  // Covers empty text, options, relative references, blanks and control characters, and bad or
  // missing schemes. The entry with a NUL needs the `s` suffix: as a plain literal it would end at
  // the NUL and look like a valid URL.
  const std::string notUrls[] = {
      "",
      "-h",
      "--help",
      "-x://host",
      "relative/path",
      "//host/path",
      "?query",
      "not a url",
      "https://x.example/a b",
      "https://x.example/\nb",
      "https://x.example/\0--help"s,
      "1http://x.example",
      "game7",
  };
  LinuxPlatform platform;
  testing::internal::CaptureStderr();
  for (const std::string& text : notUrls) {
    EXPECT_EQ(XdgOpenLauncher::open(text), XdgOpenLauncher::Outcome::kNotAUrl)
        << testing::PrintToString(text);
    // Goes through the platform as well, to check that it stays silent on standard error.
    platform.openUrl(text);
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "a text that is no URL logs nothing";
  // A valid URL as a control: it shows that the fake tool does record calls, so the single record
  // expected below means the earlier texts started nothing.
  platform.openUrl("game7:");
  ASSERT_TRUE(eventually([&] { return !records().empty(); }));
  // Lets running children finish first, so the comparison sees their records too.
  EXPECT_TRUE(eventually([] { return childProcesses() == 0; }));
  EXPECT_EQ(records(), std::vector<std::string>{"1\ngame7:\n"});
}

TEST_F(XdgOpenTest, WithoutXdgOpenOnPathOneLogLineAndNothingOpened) {
  // Overrides the PATH from SetUp with a folder that does not exist, so the search finds no tool.
  setenv("PATH", (temp_.path() / "empty").c_str(), 1);
  EXPECT_EQ(XdgOpenLauncher::open("https://x.example/"), XdgOpenLauncher::Outcome::kNoTool);
  LinuxPlatform platform;
  testing::internal::CaptureStderr();
  platform.openUrl("https://x.example/");
  std::string logged = testing::internal::GetCapturedStderr();
  // Counting newlines checks that the failure is logged as exactly one line.
  EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n'), 1) << logged;
  EXPECT_NE(logged.find("xdg-open is not installed"), std::string::npos) << logged;
  EXPECT_EQ(childProcesses(), 0);
  EXPECT_TRUE(records().empty());
}

TEST_F(XdgOpenTest, AnXdgOpenThatCannotBeStartedIsLogged) {
  // The tool is still on PATH but not executable, which must give another message than a missing
  // tool.
  fs::permissions(bin_ / "xdg-open", fs::perms::owner_read | fs::perms::owner_write);
  // Where access still grants execution, the failure cannot be provoked.
  if (access((bin_ / "xdg-open").c_str(), X_OK) == 0) GTEST_SKIP() << "running as root";
  LinuxPlatform platform;
  testing::internal::CaptureStderr();
  platform.openUrl("https://x.example/");
  EXPECT_NE(testing::internal::GetCapturedStderr().find("xdg-open could not be started"),
            std::string::npos);
}

// XDG data folders in a temporary directory, with desktop entries in both kinds.
class SchemeTest : public testing::Test {
 protected:
  void SetUp() override {
    setenv("XDG_DATA_HOME", home_.c_str(), 1);
    // Mixes in a relative folder and an empty element between the two real ones; the folder test
    // expects both to be left out.
    setenv("XDG_DATA_DIRS", ("relative:" + first_.string() + "::" + second_.string()).c_str(), 1);
    writeFile(home_ / "applications/game7.desktop",
              "[Desktop Entry]\nType=Application\nName=Game 7\nExec=game7 %u\n"
              "MimeType=text/plain;x-scheme-handler/game7;\n");
    // Carriage returns, a leading comment and blanks around the equals sign must not hide the key.
    writeFile(home_ / "applications/spaced.desktop",
              "# comment\r\n[Desktop Entry]\r\nMimeType = x-scheme-handler/spaced\r\n");
    // Lies in a subfolder and uses mixed case, while the lookup asks for it in lower case.
    writeFile(first_ / "applications/vendor/deep.desktop",
              "[Desktop Entry]\nMimeType=X-Scheme-Handler/Deep.App+1\n");
    // The file text splits into four values: one holding "glued;x-scheme-handler/lost", one ending
    // in "a" and a backslash, then "after", then "a b". An escaped semicolon does not split, but
    // one after an escaped backslash does.
    writeFile(first_ / "applications/escaped.desktop",
              "[Desktop Entry]\nMimeType=x-scheme-handler/glued\\;x-scheme-handler/lost;"
              "x-scheme-handler/a\\\\;x-scheme-handler/after;x-scheme-handler/a\\sb;\n");
    // Neither line counts: the first MimeType is in another group and the second has a locale
    // suffix.
    writeFile(first_ / "applications/groups.desktop",
              "[Desktop Action new]\nMimeType=x-scheme-handler/action\n"
              "[Desktop Entry]\nMimeType[de]=x-scheme-handler/localised\nName=G\n");
    // The user's hidden entry shadows the system's entry of the same id.
    writeFile(home_ / "applications/shadowed.desktop",
              "[Desktop Entry]\nMimeType=x-scheme-handler/shadowed\nHidden=true\n");
    // An entry's id is its path below applications with '/' turned into '-', so this file has the
    // same id as vendor/override.desktop and takes its place.
    writeFile(home_ / "applications/vendor-override.desktop",
              "[Desktop Entry]\nMimeType=x-scheme-handler/mine\n");
    writeFile(second_ / "applications/vendor/override.desktop",
              "[Desktop Entry]\nMimeType=x-scheme-handler/overridden\n");
    writeFile(second_ / "applications/shadowed.desktop",
              "[Desktop Entry]\nMimeType=x-scheme-handler/shadowed\n");
    writeFile(second_ / "applications/late.desktop",
              "[Desktop Entry]\nMimeType=x-scheme-handler/late\n");
    // Has valid content but the wrong extension.
    writeFile(second_ / "applications/notes.txt",
              "[Desktop Entry]\nMimeType=x-scheme-handler/notdesktop\n");
    writeFile(temp_.path() / "relative/applications/rel.desktop",
              "[Desktop Entry]\nMimeType=x-scheme-handler/relative\n");
  }

  test::TempDir temp_;
  fs::path home_ = temp_.path() / "home";
  fs::path first_ = temp_.path() / "first";
  fs::path second_ = temp_.path() / "second";
};

TEST_F(SchemeTest, FoldersComeFromTheXdgVariablesInOrder) {
  EXPECT_EQ(DesktopEntrySchemes::applicationFolders(),
            (std::vector<fs::path>{home_ / "applications", first_ / "applications",
                                   second_ / "applications"}));
  // Without the two variables the folders come from HOME and the standard system paths, again with
  // the user's folder first.
  unsetenv("XDG_DATA_HOME");
  unsetenv("XDG_DATA_DIRS");
  setenv("HOME", "/home/p", 1);
  EXPECT_EQ(DesktopEntrySchemes::applicationFolders(),
            (std::vector<fs::path>{"/home/p/.local/share/applications",
                                   "/usr/local/share/applications", "/usr/share/applications"}));
}

TEST_F(SchemeTest, AUrlCanBeOpenedWhenADesktopEntryHandlesItsScheme) {
  struct Case {
    std::string url;
    bool openable;
  };
  const Case cases[] = {
      {"game7://", true},
      {"game7:", true},
      {"GAME7://level/2?x=1", true},
      {"spaced://", true},
      {"deep.app+1://", true},
      {"after://", true},
      {"late://", true},
      {"unknown://", false},
      {"glued://", false},  // "\;" is a semicolon inside one value
      {"lost://", false},
      {"a://", false},          // "a\\" ends in a backslash
      {"action://", false},     // another group
      {"localised://", false},  // a localised key is another key
      {"shadowed://", false},   // the user's entry of the same id is hidden
      {"mine://", true},
      {"overridden://", false},  // the user's entry of the same id lists other types
      {"notdesktop://", false},  // not a desktop entry
      {"relative://", false},    // a relative XDG folder is ignored
      {"", false},
      {"game7", false},
      {"x-scheme-handler/game7", false},
      {"a/b://", false},
      {"../x://", false},
      {"a b://", false},
      {"game7 ://", false},
      {"-game7://", false},
  };
  LinuxPlatform platform;
  for (const Case& c : cases) {
    EXPECT_EQ(platform.canOpenUrl(c.url), c.openable) << c.url;
  }
}

TEST_F(SchemeTest, ATextThatIsNoSchemeIsNeverHandled) {
  // Listed by an entry ("x-scheme-handler/a\sb" is "a b"), but not a scheme.
  DesktopEntrySchemes schemes(DesktopEntrySchemes::applicationFolders());
  // Several of these would change a path if they were ever joined to a folder name, so they must
  // be refused as schemes.
  for (const char* hostile : {"a b", "", "..", "../x", "a/b", "/", "."}) {
    EXPECT_FALSE(schemes.handles(hostile)) << hostile;
  }
  // Shows that "\s" really is unescaped to a blank. So "a b" is among the listed types, and its
  // refusal above comes from the scheme rule and not from a missing entry.
  EXPECT_EQ(DesktopEntrySchemes::mimeTypes("[Desktop Entry]\nMimeType=x-scheme-handler/a\\sb;\n"),
            std::vector<std::string>{"x-scheme-handler/a b"});
  // Confirms that the entries were loaded, without which the refusals above would prove nothing.
  EXPECT_TRUE(schemes.handles("game7"));
}

TEST_F(SchemeTest, UnreadableOrMissingFoldersAreSkipped) {
  // The second path is a regular file where a folder is expected. It is passed over, not read as
  // an entry, so game7 stays unknown while the last folder still counts.
  DesktopEntrySchemes schemes({temp_.path() / "missing",
                               temp_.path() / "home/applications/game7.desktop",
                               second_ / "applications"});
  EXPECT_TRUE(schemes.handles("late"));
  EXPECT_FALSE(schemes.handles("game7"));
}

// An entry of `bytes` bytes in all whose last line lists the handler of `scheme`.
std::string entryOfSize(std::size_t bytes, std::string_view scheme) {
  // Starts with a newline, which ends the filler comment before the group header.
  const std::string tail =
      "\n[Desktop Entry]\nMimeType=x-scheme-handler/" + std::string(scheme) + ";\n";
  // One '#', the filler and the tail add up to `bytes`: for 100 bytes and a tail of 60, the filler
  // is 39. `bytes` must exceed the tail's length, or the unsigned subtraction wraps.
  std::string text = "#" + std::string(bytes - tail.size() - 1, 'x');
  return text + tail;
}

TEST_F(SchemeTest, EntriesOverTheSizeBoundAreSkippedWhereverTheyLie) {
  constexpr std::size_t kBound = DesktopEntrySchemes::kMaxEntryBytes;
  // Pins the limit itself, so changing the constant has to be a deliberate change here as well.
  ASSERT_EQ(kBound, 1024u * 1024u);
  const fs::path apps = home_ / "applications";
  const fs::path outside = temp_.path() / "elsewhere";
  writeFile(apps / "atbound.desktop", entryOfSize(kBound, "atbound"));
  writeFile(apps / "overbound.desktop", entryOfSize(kBound + 1, "overbound"));
  // The link to this file is tiny, so measuring the link instead of its target would let it
  // through.
  writeFile(outside / "big.desktop", entryOfSize(4 * kBound, "linkedbig"));
  writeFile(outside / "small.desktop", "[Desktop Entry]\nMimeType=x-scheme-handler/linkedsmall\n");
  fs::create_symlink(outside / "big.desktop", apps / "linkedbig.desktop");
  fs::create_symlink(outside / "small.desktop", apps / "linkedsmall.desktop");
  {
    // Mostly a hole: far larger than the bound, yet cheap on disk.
    std::ofstream sparse(apps / "sparse.desktop", std::ios::binary);
    // Seeking past the end and then writing leaves a gap that reads as zeros, so the file's size
    // exceeds 64 MiB.
    sparse.seekp(std::streamoff(64) * 1024 * 1024);
    sparse << "\n[Desktop Entry]\nMimeType=x-scheme-handler/sparse;\n";
  }
  struct Case {
    const char* scheme;
    bool handled;
  };
  const Case cases[] = {
      {"atbound", true},      // exactly the bound
      {"overbound", false},   // one byte over
      {"linkedbig", false},   // a link is followed, and its target is measured
      {"linkedsmall", true},  // links to entries elsewhere still count
      {"sparse", false},      // the size counts, not the bytes on disk
      {"game7", true},        // the other entries are still read
  };
  // Built after the files are in place and the sparse stream has closed, so the scan sees their
  // final sizes.
  DesktopEntrySchemes schemes(DesktopEntrySchemes::applicationFolders());
  for (const Case& c : cases) {
    EXPECT_EQ(schemes.handles(c.scheme), c.handled) << c.scheme;
  }
}

class VendorIdTest : public testing::Test {
 protected:
  std::optional<std::string> vendorIdOf(std::string_view fileText) {
    writeFile(file_, fileText);
    // Each call makes a new platform, so an identifier kept by an earlier one cannot hide a change
    // in the file.
    return LinuxPlatform(LinuxPlatform::Options{std::nullopt, file_}).vendorIdentifier();
  }

  test::TempDir temp_;
  fs::path file_ = temp_.path() / "machine-id";
};

// The third group must start with 4 (the version) and the fourth with 8, 9, A or B (the variant);
// lower-case digits do not match.
const std::regex kUpperUuidV4(
    "[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");

TEST_F(VendorIdTest, IsAKeyedHashOfTheMachineIdInUpperCaseUuidForm) {
  const std::string machineId = "0123456789abcdef0123456789abcdef";
  auto id = vendorIdOf(machineId + "\n");
  ASSERT_TRUE(id);
  // HMAC-SHA256(key = the kit's application id, message = the machine id's 16 bytes).
  EXPECT_EQ(*id, "CA5A5F2E-8024-459E-BE6A-2FEFB57CE81C");
  EXPECT_TRUE(std::regex_match(*id, kUpperUuidV4));
  // The same id in capitals and without the newline gives the same result, so the parsed bytes are
  // hashed and not the text.
  EXPECT_EQ(vendorIdOf("0123456789ABCDEF0123456789ABCDEF"), id);
  // Differs in its last digit alone, which is enough to change the identifier.
  EXPECT_NE(vendorIdOf("0123456789abcdef0123456789abcdee\n"), id);
  EXPECT_TRUE(LinuxPlatform(LinuxPlatform::Options{std::nullopt, file_}).offersVendorIdentifier());
}

TEST_F(VendorIdTest, NoneWithoutAMachineId) {
  // No content, a placeholder word, all zeros, 31 digits, 33 digits and a non-hexadecimal last
  // character.
  for (const char* text :
       {"", "\n", "uninitialized\n", "00000000000000000000000000000000\n",
        "0123456789abcdef0123456789abcde\n", "0123456789abcdef0123456789abcdefa\n",
        "0123456789abcdef0123456789abcdeg\n"}) {
    EXPECT_EQ(vendorIdOf(text), std::nullopt) << text;
  }
  // A file that does not exist is treated like one without a usable id: no value and no exception.
  EXPECT_EQ(MachineVendorId(temp_.path() / "missing").value(), std::nullopt);
}

TEST(LinuxPlatformTest, RandomUuidsAreFreshUpperCaseVersion4) {
  LinuxPlatform platform;
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    std::string uuid = platform.randomUuid();
    ASSERT_TRUE(std::regex_match(uuid, kUpperUuidV4)) << uuid;
    seen.insert(uuid);
  }
  // A set drops duplicates, so its full size means that no identifier was repeated.
  EXPECT_EQ(seen.size(), 1000u);
}

TEST(LinuxPlatformTest, EachMessageIsOneStandardErrorLineWithTimeAndProgram) {
  LinuxPlatform platform;
  testing::internal::CaptureStderr();
  // The newline, carriage return and tab each turn into one blank, which is why two blanks stand
  // before "third". Otherwise one message could pass for several log lines.
  platform.log("first\nsecond\r\tthird");
  // An empty message still produces a line with its prefix.
  platform.log("");
  std::string logged = testing::internal::GetCapturedStderr();
  const std::regex line("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z " +
                        std::string(program_invocation_short_name) + "\\[" +
                        std::to_string(getpid()) +
                        "\\]: first second  third\n"
                        "\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z \\S+\\[\\d+\\]: \n");
  EXPECT_TRUE(std::regex_match(logged, line)) << logged;
}

TEST(LinuxPlatformTest, SuitesLiveInTheAppGroupDirectoryOfTheEnvironment) {
  test::TempDir temp;
  setenv("ZARN_APP_GROUP_DIR", (temp.path() / "group").c_str(), 1);
  LinuxPlatform platform;
  // A structured value, so the test also covers the way through the stored form and back.
  platform.setSuiteValue("group.kolvari", "kv_xpromo_shared_7", boost::json::object{{"a", "b"}});
  // An empty suite name is ignored: the write does not throw, and the read below finds nothing.
  platform.setSuiteValue("", "kv_xpromo_shared_7", "nothing");
  EXPECT_EQ(platform.suiteValue("group.kolvari", "kv_xpromo_shared_7"),
            boost::json::value(boost::json::object{{"a", "b"}}));
  // The dot of the suite name is percent-encoded in the file name, as its code 2E.
  EXPECT_TRUE(fs::exists(temp.path() / "group" / "group%2Ekolvari.sqlite"));
  EXPECT_EQ(platform.suiteValue("", "kv_xpromo_shared_7"), std::nullopt);

  // With all three variables gone there is no place for suites. The same platform object now finds
  // nothing, so the location is not fixed when it is constructed.
  unsetenv("ZARN_APP_GROUP_DIR");
  unsetenv("XDG_DATA_HOME");
  unsetenv("HOME");
  // Reading without a location yields no value, while writing throws, so that data is not lost
  // unnoticed.
  EXPECT_EQ(platform.suiteValue("group.kolvari", "kv_xpromo_shared_7"), std::nullopt);
  EXPECT_THROW(platform.setSuiteValue("group.kolvari", "k", "v"), std::runtime_error);
}

TEST(LinuxPlatformTest, TheClockGivesSixtyFourBitSeconds) {
  // Checked at compile time: a 32-bit count of seconds would overflow in 2038.
  static_assert(std::is_same_v<decltype(LinuxPlatform().nowSeconds()), std::int64_t>);
  auto before = std::chrono::duration_cast<std::chrono::seconds>(
                    std::chrono::system_clock::now().time_since_epoch())
                    .count();
  EXPECT_GE(LinuxPlatform().nowSeconds(), before);
  // The margin of two seconds allows for the clock ticking over between the readings.
  EXPECT_LE(LinuxPlatform().nowSeconds(), before + 2);
}

}  // namespace
}  // namespace zarn
