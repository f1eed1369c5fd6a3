/*
 * Splits one platform in two: suite reads and writes are forwarded unchanged to an owned
 * LinuxPlatform, while other calls stay with the FakeZarnPlatform base.
 */
#include "bridge/support/SqliteSuitesPlatform.h"

#include <utility>

namespace zarn::test {

// Options is filled by position, so these values must keep the order of its fields.
SqliteSuitesPlatform::SqliteSuitesPlatform(std::filesystem::path appGroupDirectory,
                                           std::chrono::milliseconds busyTimeout)
    : device_(LinuxPlatform::Options{std::move(appGroupDirectory), "/nonexistent", busyTimeout}) {}

std::optional<SuiteValues> SqliteSuitesPlatform::suiteValues(std::string_view suite,
                                                             std::span<const std::string> keys) {
  return device_.suiteValues(suite, keys);
}

void SqliteSuitesPlatform::setSuiteValue(std::string_view suite, std::string_view key,
                                         const boost::json::value& value) {
  device_.setSuiteValue(suite, key, value);
}

}  // namespace zarn::test
