#pragma once

#include <boost/json/value.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zarn {

// The device services the bridge uses, behind one interface so that tests can inject a
// double. Production code uses Default(), which works on a Linux desktop. Every operation
// may be called from any thread.
class ZarnPlatform {
 public:
  virtual ~ZarnPlatform() = default;

  // The Linux desktop platform, created at first use and kept for the life of the process.
  static ZarnPlatform& Default();
  // The platform the bridge uses: the one installed by setCurrent, else Default().
  static ZarnPlatform& current();
  // Installs `platform` for the bridge (tests); null restores Default(). Call it while no
  // bridge operation is under way.
  static void setCurrent(std::shared_ptr<ZarnPlatform> platform);

  // --- App-group suite: a key-value store shared by every game of the maker on the device,
  // opened afresh by its name on every call.

  // The value stored under `key` in the suite `suite`; none when there is no value or the
  // suite cannot be opened. Throws when the stored value cannot be read.
  virtual std::optional<boost::json::value> suiteValue(std::string_view suite,
                                                       std::string_view key) = 0;
  // Stores `value` under `key` in the suite `suite`, replacing any value there; the write is
  // durable when the call returns. Throws when the suite cannot be opened or written.
  virtual void setSuiteValue(std::string_view suite, std::string_view key,
                             const boost::json::value& value) = 0;

  // --- Links and other apps.

  // Asks the device to open `url` and returns at once; nothing is reported back. A text
  // that is not a URL with a scheme opens nothing.
  virtual void openUrl(std::string_view url) = 0;
  // Whether the device has an app that opens `url` (for example "game7://").
  virtual bool canOpenUrl(std::string_view url) = 0;

  // --- Device identity.

  // Whether this kind of device offers a vendor identifier at all.
  virtual bool offersVendorIdentifier() = 0;
  // The identifier shared by every app of one maker on this device, as an upper-case
  // 36-character UUID text; none when the device has none at this moment.
  virtual std::optional<std::string> vendorIdentifier() = 0;
  // A fresh random UUID, upper-case 36-character form.
  virtual std::string randomUuid() = 0;

  // --- Log and clock.

  // Writes one log line.
  virtual void log(std::string_view line) = 0;
  // Whole seconds since 1970-01-01 00:00 UTC.
  virtual std::int64_t nowSeconds() = 0;
};

}  // namespace zarn
