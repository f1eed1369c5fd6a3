#pragma once

// The test platform with the device's real app-group suites: suite reads and writes go to the
// Linux platform's SQLite databases in a directory of the test's, where other game processes
// (or a test acting as one) find them; every other service stays scripted and recorded as in
// FakeZarnPlatform. FakeZarnPlatform's own suite inspection and scripting (suite(),
// putSuiteValue(), failSuiteWrites()) do not apply; read and write the directory instead.

#include <chrono>
#include <filesystem>

#include "bridge/support/FakeZarnPlatform.h"
#include "platform/LinuxPlatform.h"

namespace zarn::test {

class SqliteSuitesPlatform : public FakeZarnPlatform {
 public:
  explicit SqliteSuitesPlatform(
      std::filesystem::path appGroupDirectory,
      std::chrono::milliseconds busyTimeout = SqliteSuiteStore::kBusyTimeout);

  std::optional<SuiteValues> suiteValues(std::string_view suite,
                                         std::span<const std::string> keys) override;
  void setSuiteValue(std::string_view suite, std::string_view key,
                     const boost::json::value& value) override;

 private:
  LinuxPlatform device_;
};

}  // namespace zarn::test
