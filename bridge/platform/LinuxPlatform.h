#pragma once

#include "platform/ZarnPlatform.h"

namespace zarn {

// The bridge's device services on a Linux desktop:
// - app-group suites: one SQLite database per suite name in ZARN_APP_GROUP_DIR (default
//   under ${XDG_DATA_HOME:-~/.local/share}); the name is escaped into a file name that
//   cannot leave that directory;
// - opening a URL: `xdg-open URL` started without a shell, not awaited, reaped;
// - whether a URL can be opened: a desktop entry of the XDG applications folders lists
//   x-scheme-handler/<scheme> among its MIME types;
// - vendor identifier: HMAC-SHA256 of /etc/machine-id keyed by the kit's application id,
//   in upper-case UUID form; none without a readable machine id;
// - log lines on standard error with the program name and time; the system clock.
class LinuxPlatform : public ZarnPlatform {
 public:
  LinuxPlatform();
  ~LinuxPlatform() override;

  std::optional<boost::json::value> suiteValue(std::string_view suite,
                                               std::string_view key) override;
  void setSuiteValue(std::string_view suite, std::string_view key,
                     const boost::json::value& value) override;
  void openUrl(std::string_view url) override;
  bool canOpenUrl(std::string_view url) override;
  bool offersVendorIdentifier() override;
  std::optional<std::string> vendorIdentifier() override;
  std::string randomUuid() override;
  void log(std::string_view line) override;
  std::int64_t nowSeconds() override;
};

}  // namespace zarn
