#include "bridge/support/SqliteSuitesPlatform.h"

#include <utility>

namespace zarn::test {

SqliteSuitesPlatform::SqliteSuitesPlatform(std::filesystem::path appGroupDirectory)
    : device_(LinuxPlatform::Options{std::move(appGroupDirectory), "/nonexistent"}) {}

std::optional<boost::json::value> SqliteSuitesPlatform::suiteValue(std::string_view suite,
                                                                   std::string_view key) {
  return device_.suiteValue(suite, key);
}

void SqliteSuitesPlatform::setSuiteValue(std::string_view suite, std::string_view key,
                                         const boost::json::value& value) {
  device_.setSuiteValue(suite, key, value);
}

}  // namespace zarn::test
