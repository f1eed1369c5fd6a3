/*
 * Keeps suites, clock, identifiers and recorded calls in fields guarded by one mutex. Scripting
 * calls change those fields, service calls consult them the next time they run, and inspection
 * calls return copies made under the lock. The mutex is not recursive, so no method here calls
 * another locking method while holding it.
 */
#include "bridge/support/FakeZarnPlatform.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <stdexcept>
#include <thread>
#include <utility>

namespace zarn::test {
namespace {
// The lambda takes unsigned char because std::tolower is undefined for negative values, which a
// plain char can hold for bytes above 127.
std::string lowerCase(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}
}  // namespace

FakeZarnPlatform::FakeZarnPlatform() = default;

std::optional<SuiteValues> FakeZarnPlatform::suiteValues(std::string_view suite,
                                                         std::span<const std::string> keys) {
  std::lock_guard lock(mutex_);
  // A failed read gives no result at all, unlike an unknown suite or key, which gives a result
  // with empty slots.
  if (failSuiteReads_) return std::nullopt;
  // One slot per key, in the order asked. For keys a and b with only b stored, the first slot
  // stays empty and the second holds the value.
  SuiteValues values(keys.size());
  auto found = suites_.find(suite);
  if (found == suites_.end()) return values;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    auto entry = found->second.find(keys[i]);
    if (entry != found->second.end()) values[i] = entry->second;
  }
  return values;
}

void FakeZarnPlatform::setSuiteValue(std::string_view suite, std::string_view key,
                                     const boost::json::value& value) {
  // A unique_lock, since the locked case has to release the mutex before it sleeps.
  std::unique_lock lock(mutex_);
  // Tested before the scripted write failure, so SuiteLocked is what the caller gets when both are
  // switched on.
  if (suiteLockHeld_) {
    // Like a busy time-out running out; the fake stays usable meanwhile.
    const auto wait = lockedTryTakes_;
    // The duration was copied first, because holdSuiteLock may change the field once the mutex is
    // free.
    lock.unlock();
    std::this_thread::sleep_for(wait);
    throw SuiteLocked("suite locked by another process (scripted)");
  }
  if (failSuiteWrites_) throw std::runtime_error("suite write failed (scripted)");
  // try_emplace creates the suite on its first write and leaves an existing one as it is.
  suites_.try_emplace(std::string(suite)).first->second[std::string(key)] = value;
  ++suiteWrites_;
}

void FakeZarnPlatform::openUrl(std::string_view url) {
  std::lock_guard lock(mutex_);
  openedUrls_.emplace_back(url);
}

bool FakeZarnPlatform::canOpenUrl(std::string_view url) {
  std::lock_guard lock(mutex_);
  // Recorded before the URL is examined, so queries without a usable scheme are listed too.
  canOpenQueries_.emplace_back(url);
  auto colon = url.find(':');
  // Without a colon, or with nothing before it, there is no scheme. "HarborTales:x" is looked up
  // as "harbortales".
  if (colon == std::string_view::npos || colon == 0) return false;
  return openableSchemes_.count(lowerCase(url.substr(0, colon))) != 0;
}

bool FakeZarnPlatform::offersVendorIdentifier() {
  std::lock_guard lock(mutex_);
  return vendorState_ != VendorIdentifier::kNotOffered;
}

std::optional<std::string> FakeZarnPlatform::vendorIdentifier() {
  std::lock_guard lock(mutex_);
  // Both other states give none here; offersVendorIdentifier() tells them apart.
  if (vendorState_ != VendorIdentifier::kOffered) return std::nullopt;
  return vendorIdentifier_;
}

std::string FakeZarnPlatform::randomUuid() {
  std::uint64_t n;
  {
    std::lock_guard lock(mutex_);
    // Taken and advanced under one lock, so two threads never get the same number; the formatting
    // needs no lock.
    n = nextUuid_++;
  }
  // Room for the 36 characters of a UUID and the terminating null. The mask keeps 48 bits, exactly
  // 12 hex digits, so the text cannot grow longer. The digits are hexadecimal: the tenth call ends
  // in 0A.
  char text[37];
  std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012llX",
                static_cast<unsigned long long>(n & 0xFFFFFFFFFFFFull));
  return text;
}

void FakeZarnPlatform::log(std::string_view line) {
  std::lock_guard lock(mutex_);
  logLines_.emplace_back(line);
}

std::int64_t FakeZarnPlatform::nowSeconds() {
  std::lock_guard lock(mutex_);
  return nowSeconds_;
}

// Replaces the whole set, unlike addOpenableScheme. The names are lowered here because canOpenUrl
// looks up lower-case text.
void FakeZarnPlatform::setOpenableSchemes(std::set<std::string> schemes) {
  std::set<std::string> lowered;
  for (const auto& scheme : schemes) lowered.insert(lowerCase(scheme));
  std::lock_guard lock(mutex_);
  openableSchemes_ = std::move(lowered);
}

void FakeZarnPlatform::addOpenableScheme(std::string scheme) {
  std::lock_guard lock(mutex_);
  openableSchemes_.insert(lowerCase(scheme));
}

void FakeZarnPlatform::setVendorIdentifierState(VendorIdentifier state) {
  std::lock_guard lock(mutex_);
  vendorState_ = state;
}

// Leaves the state alone: the value is given out only while the state is kOffered.
void FakeZarnPlatform::setVendorIdentifier(std::string value) {
  std::lock_guard lock(mutex_);
  vendorIdentifier_ = std::move(value);
}

void FakeZarnPlatform::setNowSeconds(std::int64_t seconds) {
  std::lock_guard lock(mutex_);
  nowSeconds_ = seconds;
}

// Calls add up, and a negative count moves the clock back.
void FakeZarnPlatform::advanceSeconds(std::int64_t seconds) {
  std::lock_guard lock(mutex_);
  nowSeconds_ += seconds;
}

void FakeZarnPlatform::failSuiteWrites(bool fail) {
  std::lock_guard lock(mutex_);
  failSuiteWrites_ = fail;
}

// Each call sets the duration as well, so one that omits it resets the wait to zero.
void FakeZarnPlatform::holdSuiteLock(bool hold, std::chrono::milliseconds eachTryTakes) {
  std::lock_guard lock(mutex_);
  suiteLockHeld_ = hold;
  lockedTryTakes_ = eachTryTakes;
}

// Affects suiteValues only; suite() still shows what is stored.
void FakeZarnPlatform::failSuiteReads(bool fail) {
  std::lock_guard lock(mutex_);
  failSuiteReads_ = fail;
}

void FakeZarnPlatform::putSuiteValue(std::string_view suite, std::string_view key,
                                     boost::json::value value) {
  std::lock_guard lock(mutex_);
  // Skips the scripted failures and the write count, so a test can plant a value while
  // setSuiteValue throws.
  suites_.try_emplace(std::string(suite)).first->second[std::string(key)] = std::move(value);
}

std::vector<std::string> FakeZarnPlatform::openedUrls() const {
  std::lock_guard lock(mutex_);
  return openedUrls_;
}

std::vector<std::string> FakeZarnPlatform::canOpenQueries() const {
  std::lock_guard lock(mutex_);
  return canOpenQueries_;
}

std::vector<std::string> FakeZarnPlatform::logLines() const {
  std::lock_guard lock(mutex_);
  return logLines_;
}

// An empty fragment matches as soon as one line has been logged.
bool FakeZarnPlatform::logged(std::string_view fragment) const {
  std::lock_guard lock(mutex_);
  return std::any_of(logLines_.begin(), logLines_.end(), [&](const std::string& line) {
    return line.find(fragment) != std::string::npos;
  });
}

std::map<std::string, boost::json::value> FakeZarnPlatform::suite(std::string_view suite) const {
  std::lock_guard lock(mutex_);
  // Uses find so that asking for an unknown suite does not create it and add its name to
  // suiteNames().
  auto found = suites_.find(suite);
  if (found == suites_.end()) return {};
  return found->second;
}

std::set<std::string> FakeZarnPlatform::suiteNames() const {
  std::lock_guard lock(mutex_);
  std::set<std::string> names;
  for (const auto& [name, entries] : suites_) names.insert(name);
  return names;
}

std::size_t FakeZarnPlatform::suiteWriteCount() const {
  std::lock_guard lock(mutex_);
  return suiteWrites_;
}

}  // namespace zarn::test
