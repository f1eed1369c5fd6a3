#include "platform/LinuxPlatform.h"

#include <stdexcept>

namespace zarn {

LinuxPlatform::LinuxPlatform() = default;
LinuxPlatform::~LinuxPlatform() = default;

std::optional<boost::json::value> LinuxPlatform::suiteValue(std::string_view, std::string_view) {
  throw std::logic_error("app-group suites are not available yet");
}
void LinuxPlatform::setSuiteValue(std::string_view, std::string_view, const boost::json::value&) {
  throw std::logic_error("app-group suites are not available yet");
}
void LinuxPlatform::openUrl(std::string_view) {}
bool LinuxPlatform::canOpenUrl(std::string_view) {
  return false;
}
bool LinuxPlatform::offersVendorIdentifier() {
  return true;
}
std::optional<std::string> LinuxPlatform::vendorIdentifier() {
  return std::nullopt;
}
std::string LinuxPlatform::randomUuid() {
  throw std::logic_error("not available yet");
}
void LinuxPlatform::log(std::string_view) {}
std::int64_t LinuxPlatform::nowSeconds() {
  return 0;
}

}  // namespace zarn
