#pragma once

// A ZarnPlatform for tests: every service is in memory and scriptable, every call is
// recorded. All operations are thread-safe.

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ZarnPlatform.h"

namespace zarn::test {

class FakeZarnPlatform : public ZarnPlatform {
 public:
  // What vendorIdentifier() and offersVendorIdentifier() answer.
  enum class VendorIdentifier {
    kOffered,          // the device offers one and has it: the value of setVendorIdentifier
    kNoneAtTheMoment,  // the device offers one but has none now: vendorIdentifier() is none
    kNotOffered,       // the device offers none at all: offersVendorIdentifier() is false
  };

  // Starts with empty suites, no openable schemes, a vendor identifier offered with the
  // value "00000000-0000-4000-8000-00000000F00D", and the clock at 1,700,000,000 seconds.
  FakeZarnPlatform();

  // --- ZarnPlatform.

  // In-memory copies of the stored values; none for an unknown suite or key, and none as a
  // whole while failSuiteReads(true) is scripted. An empty suite name behaves like any other
  // name here (the fake stores what it is given).
  std::optional<SuiteValues> suiteValues(std::string_view suite,
                                         std::span<const std::string> keys) override;
  // Stores a copy; throws SuiteLocked while holdSuiteLock(true) is scripted, and
  // std::runtime_error while failSuiteWrites(true) is; then nothing is stored.
  void setSuiteValue(std::string_view suite, std::string_view key,
                     const boost::json::value& value) override;
  // Records `url` (in call order), whatever it holds.
  void openUrl(std::string_view url) override;
  // Records `url`; true when its scheme (the text before the first ':', compared without
  // regard to letter case) is one of the schemes given to setOpenableSchemes/addOpenableScheme.
  bool canOpenUrl(std::string_view url) override;
  bool offersVendorIdentifier() override;
  std::optional<std::string> vendorIdentifier() override;
  // "00000000-0000-4000-8000-000000000001", then ...0002, and so on: a fresh value per call,
  // the same sequence in every run.
  std::string randomUuid() override;
  // Records `line`.
  void log(std::string_view line) override;
  // The time set by setNowSeconds (or advanced by advanceSeconds).
  std::int64_t nowSeconds() override;

  // --- Scripting.

  void setOpenableSchemes(std::set<std::string> schemes);
  void addOpenableScheme(std::string scheme);
  void setVendorIdentifierState(VendorIdentifier state);
  void setVendorIdentifier(std::string value);
  void setNowSeconds(std::int64_t seconds);
  void advanceSeconds(std::int64_t seconds);
  // While on, setSuiteValue throws and stores nothing.
  void failSuiteWrites(bool fail);
  // While on, setSuiteValue finds the suites locked by another process.
  // A write that finds the lock held takes `eachTryTakes` before it throws.
  void holdSuiteLock(bool hold, std::chrono::milliseconds eachTryTakes = {});
  // While on, suiteValues finds no suite readable.
  void failSuiteReads(bool fail);
  // Puts `value` into a suite directly, as another game of the group would.
  void putSuiteValue(std::string_view suite, std::string_view key, boost::json::value value);

  // --- Inspection (copies, safe to keep).

  std::vector<std::string> openedUrls() const;
  std::vector<std::string> canOpenQueries() const;
  std::vector<std::string> logLines() const;
  // Whether any log line contains `fragment`.
  bool logged(std::string_view fragment) const;
  // The whole suite `suite` (empty when it was never written).
  std::map<std::string, boost::json::value> suite(std::string_view suite) const;
  // The names of every suite written so far.
  std::set<std::string> suiteNames() const;
  // How many setSuiteValue calls stored a value.
  std::size_t suiteWriteCount() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::map<std::string, boost::json::value>, std::less<>> suites_;
  std::set<std::string> openableSchemes_;  // lower case
  VendorIdentifier vendorState_ = VendorIdentifier::kOffered;
  std::string vendorIdentifier_ = "00000000-0000-4000-8000-00000000F00D";
  std::int64_t nowSeconds_ = 1'700'000'000;
  std::uint64_t nextUuid_ = 1;
  bool failSuiteWrites_ = false;
  bool suiteLockHeld_ = false;
  bool failSuiteReads_ = false;
  std::chrono::milliseconds lockedTryTakes_{};
  std::size_t suiteWrites_ = 0;
  std::vector<std::string> openedUrls_;
  std::vector<std::string> canOpenQueries_;
  std::vector<std::string> logLines_;
};

}  // namespace zarn::test
