// The constants the library exports, as a program linking it sees them.

#include <Zarn/ZarnExports.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string_view>

namespace zarn {
namespace {

TEST(ZarnExportsTest, SharedEntryKeys) {
  const struct {
    std::string_view exported;
    std::string_view expected;
  } cases[] = {
      {sharedDataGameDataKey, "allGamesData"},
      {sharedDataTsKey, "lastUpdate"},
      {sharedDataCrossDataKey, "crossGameProgress"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.exported, c.expected);
}

TEST(ZarnExportsTest, VersionNumberAndStringByteForByte) {
  EXPECT_EQ(ZarnVersionNumber, 1.0);
  // Two blanks before "PROJECT", one line feed, then the terminating NUL.
  constexpr char kExpected[] = "@(#)PROGRAM:Zarn  PROJECT:Zarn-1\n";
  static_assert(sizeof kExpected == 34);
  EXPECT_EQ(std::memcmp(ZarnVersionString, kExpected, sizeof kExpected), 0)
      << reinterpret_cast<const char*>(ZarnVersionString);
}

}  // namespace
}  // namespace zarn
