#include "platform/LinuxPlatform.h"

#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <boost/url/parse.hpp>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <stdexcept>
#include <utility>

#include "platform/DesktopEntrySchemes.h"
#include "platform/MachineVendorId.h"
#include "platform/SqliteSuiteStore.h"
#include "platform/XdgOpenLauncher.h"
#include "src/zarn/ZarnUtils.h"

namespace zarn {
namespace {

std::string timestamp() {
  auto now = std::chrono::system_clock::now();
  std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()) % 1000;
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[40];
  std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
  std::snprintf(text + length, sizeof text - length, ".%03dZ", static_cast<int>(millis.count()));
  return text;
}

}  // namespace

LinuxPlatform::LinuxPlatform() = default;
LinuxPlatform::LinuxPlatform(Options options) : options_(std::move(options)) {}
LinuxPlatform::~LinuxPlatform() = default;

std::shared_ptr<SqliteSuiteStore> LinuxPlatform::suiteStore() {
  auto directory = options_.appGroupDirectory ? options_.appGroupDirectory
                                              : SqliteSuiteStore::defaultDirectory();
  std::lock_guard lock(suitesMutex_);
  if (!directory) return nullptr;
  // The suites' connections stay open while the directory stays the same.
  if (!suites_ || suites_->directory() != *directory) {
    suites_ = std::make_shared<SqliteSuiteStore>(
        std::move(*directory),
        SqliteSuiteStore::Options{options_.suiteBusyTimeout,
                                  [this](std::string_view line) { log(line); }});
  }
  return suites_;
}

std::optional<SuiteValues> LinuxPlatform::suiteValues(std::string_view suite,
                                                      std::span<const std::string> keys) {
  auto store = suiteStore();
  if (!store) return SuiteValues(keys.size());
  return store->read(suite, keys);
}

void LinuxPlatform::setSuiteValue(std::string_view suite, std::string_view key,
                                  const boost::json::value& value) {
  if (suite.empty()) return;
  auto store = suiteStore();
  if (!store) {
    throw std::runtime_error(
        "no app-group directory: neither ZARN_APP_GROUP_DIR, XDG_DATA_HOME "
        "nor HOME is set");
  }
  store->write(suite, key, value);
}

void LinuxPlatform::openUrl(std::string_view url) {
  switch (XdgOpenLauncher::open(url)) {
    case XdgOpenLauncher::Outcome::kStarted:
    case XdgOpenLauncher::Outcome::kNotAUrl:
      return;
    case XdgOpenLauncher::Outcome::kNoTool:
      log("LinuxPlatform: cannot open a URL: xdg-open is not installed");
      return;
    case XdgOpenLauncher::Outcome::kFailed:
      log("LinuxPlatform: cannot open a URL: xdg-open could not be started");
      return;
  }
}

bool LinuxPlatform::canOpenUrl(std::string_view url) {
  auto parsed = boost::urls::parse_uri(url);
  if (!parsed) return false;
  return DesktopEntrySchemes(DesktopEntrySchemes::applicationFolders()).handles(parsed->scheme());
}

bool LinuxPlatform::offersVendorIdentifier() {
  return true;
}

std::optional<std::string> LinuxPlatform::vendorIdentifier() {
  return MachineVendorId(options_.machineIdFile).value();
}

std::string LinuxPlatform::randomUuid() {
  std::string uuid = ZarnUtils::generateUUIDV4();
  std::transform(uuid.begin(), uuid.end(), uuid.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return uuid;
}

void LinuxPlatform::log(std::string_view line) {
  std::string text = timestamp();
  text += ' ';
  text += program_invocation_short_name;
  text += '[' + std::to_string(getpid()) + "]: ";
  for (char c : line) {
    auto byte = static_cast<unsigned char>(c);
    text.push_back(byte < 0x20 || byte == 0x7F ? ' ' : c);
  }
  text.push_back('\n');
  // One write, so that lines of several threads or processes never interleave.
  std::string_view rest = text;
  while (!rest.empty()) {
    ssize_t written = ::write(STDERR_FILENO, rest.data(), rest.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
}

std::int64_t LinuxPlatform::nowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace zarn
