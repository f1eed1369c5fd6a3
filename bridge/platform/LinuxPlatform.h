#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/SqliteSuiteStore.h"
#include "platform/ZarnPlatform.h"

namespace zarn {

// The bridge's device services on a Linux desktop. Every operation may be called from any
// thread and from several processes at once.
//
// - App-group suites (SqliteSuiteStore): one SQLite database per suite name in the app-group
//   directory, ZARN_APP_GROUP_DIR or a fixed folder under ${XDG_DATA_HOME:-~/.local/share}
//   (the same for every game of the maker), created when missing; the name is escaped into
//   a file name that cannot leave that directory (SuiteFileName). Each suite's connection is
//   kept for the life of the platform object.
// - Opening a URL (XdgOpenLauncher): `xdg-open URL` started without a shell, not awaited,
//   reaped.
// - Whether a URL can be opened (DesktopEntrySchemes): a desktop entry of the XDG
//   applications folders lists x-scheme-handler/<scheme> among its MIME types.
// - Vendor identifier (MachineVendorId): derived from /etc/machine-id, upper-case UUID form.
// - Log lines on standard error with the time and the program name; the system clock.
class LinuxPlatform : public ZarnPlatform {
 public:
  // Where the platform looks; tests point these at temporary files.
  struct Options {
    // The app-group directory; none: SqliteSuiteStore::defaultDirectory(), read at each call.
    std::optional<std::filesystem::path> appGroupDirectory;
    // The file holding the machine id.
    std::filesystem::path machineIdFile = "/etc/machine-id";
    // How long a suite operation waits for another process's lock.
    std::chrono::milliseconds suiteBusyTimeout = SqliteSuiteStore::kBusyTimeout;
  };

  LinuxPlatform();
  explicit LinuxPlatform(Options options);
  ~LinuxPlatform() override;

  // Every value none when no app-group directory can be named (neither ZARN_APP_GROUP_DIR,
  // XDG_DATA_HOME nor HOME is set).
  std::optional<SuiteValues> suiteValues(std::string_view suite,
                                         std::span<const std::string> keys) override;
  // An empty suite name writes nothing. Throws SuiteLocked as the interface says; another
  // exception when no app-group directory can be named, or when the suite cannot be
  // created, opened or written.
  void setSuiteValue(std::string_view suite, std::string_view key,
                     const boost::json::value& value) override;
  // A text that is not a URI with a scheme opens nothing and logs nothing. Without xdg-open
  // on PATH, or when it cannot be started, one log line and nothing opened.
  void openUrl(std::string_view url) override;
  // True when `url` is a URI with a scheme and a desktop entry handles that scheme.
  bool canOpenUrl(std::string_view url) override;
  // Always true: a Linux machine has a machine id; vendorIdentifier() is none while none can
  // be read.
  bool offersVendorIdentifier() override;
  std::optional<std::string> vendorIdentifier() override;
  // A version 4 UUID from the system's cryptographic random source, upper case.
  std::string randomUuid() override;
  // One line on standard error, written at once: the UTC time to the millisecond, the
  // program name and process id, then `line` with each control character (a line break,
  // say) replaced by a blank, so that one message always stays one line.
  void log(std::string_view line) override;
  std::int64_t nowSeconds() override;

 private:
  // The store of the app-group directory named now; null when none can be named.
  std::shared_ptr<SqliteSuiteStore> suiteStore();

  Options options_;
  std::mutex suitesMutex_;
  std::shared_ptr<SqliteSuiteStore> suites_;
};

}  // namespace zarn
