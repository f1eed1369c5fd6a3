#pragma once

#include <boost/json/value.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/SuiteLocked.h"

namespace zarn {

// What a snapshot read of a suite gives: one element per key asked for, none for a key
// without a value.
using SuiteValues = std::vector<std::optional<boost::json::value>>;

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
  // The same, shared: work that outlives the call (the bridge's store thread) keeps it.
  static std::shared_ptr<ZarnPlatform> currentShared();
  // Installs `platform` for the bridge (tests); null restores Default(). Call it while no
  // bridge operation is under way.
  static void setCurrent(std::shared_ptr<ZarnPlatform> platform);

  // --- App-group suite: a key-value store shared by every game of the maker on the device.
  // These calls wait for the suite (and for other processes' locks on it): the bridge makes
  // them on its store thread only, never on the main queue.

  // The values stored under `keys` in the suite `suite`, read in one snapshot: one element
  // per key, in order, none where the key has no value. None as a whole when the suite cannot
  // be opened or read, so that a reply never mixes entries found with entries missed. Throws
  // when a stored value cannot be read (its text is not JSON).
  virtual std::optional<SuiteValues> suiteValues(std::string_view suite,
                                                 std::span<const std::string> keys) = 0;
  // The value under one key: suiteValues for that key alone; none also when the suite cannot
  // be read.
  std::optional<boost::json::value> suiteValue(std::string_view suite, std::string_view key);
  // Stores `value` under `key` in the suite `suite`, replacing any value there; the write is
  // durable when the call returns. Throws SuiteLocked when another process held the suite's
  // lock for longer than the busy time-out (worth trying again), and another exception when
  // the suite cannot be opened or written (not worth it).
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
