#include "platform/ZarnPlatform.h"

#include <atomic>
#include <utility>

#include "platform/LinuxPlatform.h"

namespace zarn {
namespace {
std::shared_ptr<ZarnPlatform>& installed() {
  static std::shared_ptr<ZarnPlatform> platform;
  return platform;
}
}  // namespace

ZarnPlatform& ZarnPlatform::Default() {
  static LinuxPlatform platform;
  return platform;
}

ZarnPlatform& ZarnPlatform::current() {
  auto platform = std::atomic_load(&installed());
  return platform ? *platform : Default();
}

void ZarnPlatform::setCurrent(std::shared_ptr<ZarnPlatform> platform) {
  std::atomic_store(&installed(), std::move(platform));
}

}  // namespace zarn
