/*
 * Holds the installed platform in one shared pointer, loaded and stored atomically, and falls back
 * to a Linux platform built at first use while that pointer is null. Single-key reads go through
 * the virtual multi-key read.
 */
#include "platform/ZarnPlatform.h"

#include <atomic>
#include <utility>

#include "platform/LinuxPlatform.h"

namespace zarn {
namespace {
// Both never destroyed: the main queue's handlers, host threads and the store thread may
// still call the platform while the process exits.
std::shared_ptr<ZarnPlatform>& installed() {
  static auto& platform = *new std::shared_ptr<ZarnPlatform>;
  return platform;
}

const std::shared_ptr<ZarnPlatform>& defaultPlatform() {
  static const auto& platform =
      *new const std::shared_ptr<ZarnPlatform>(std::make_shared<LinuxPlatform>());
  return platform;
}
}  // namespace

ZarnPlatform& ZarnPlatform::Default() {
  return *defaultPlatform();
}

ZarnPlatform& ZarnPlatform::current() {
  // This local pointer ends with the call, so the returned reference does not keep an installed
  // platform alive; the pointer from currentShared does.
  auto platform = std::atomic_load(&installed());
  return platform ? *platform : Default();
}

std::shared_ptr<ZarnPlatform> ZarnPlatform::currentShared() {
  auto platform = std::atomic_load(&installed());
  return platform ? platform : defaultPlatform();
}

std::optional<boost::json::value> ZarnPlatform::suiteValue(std::string_view suite,
                                                           std::string_view key) {
  const std::string keys[] = {std::string(key)};
  auto values = suiteValues(suite, keys);
  // An unreadable suite gives none here, and a key without a value gives none below; the caller
  // cannot tell them apart.
  if (!values || values->empty()) return std::nullopt;
  return std::move(values->front());
}

void ZarnPlatform::setCurrent(std::shared_ptr<ZarnPlatform> platform) {
  std::atomic_store(&installed(), std::move(platform));
}

}  // namespace zarn
