#pragma once

#include <tovane/Task.h>

#include <array>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace zarn {

// The engine's small utilities. No state.
class ZarnUtils {
 public:
  static constexpr std::string_view kLogPrefix = "DEBUG LOG kolvari.zarn: ";

  // In "staging", prints kLogPrefix followed by `text` as one console line; in "prod",
  // nothing.
  static void printLog(std::string_view text);

  // GETs `url` without headers or a time-out of the engine's own and calls `onDone` with
  // the body decoded as strict UTF-8, whatever the status. Only http and https URLs are
  // fetched; redirects are followed, up to 5, each to http or https only (the runtime's
  // HTTP client). Every failure (a bad URL or another scheme, no connection, too many
  // redirects, a body that is not UTF-8, a failure thrown by `onDone`) is dropped
  // silently and `onDone` is not called (or its failure is swallowed). Start it without
  // waiting (`tovane::spawn`); it never fails.
  static tovane::Task<> callHttp(std::string url, std::function<void(const std::string&)> onDone);

  // Whole seconds since 1970-01-01 UTC, truncated.
  static std::int64_t getCurrentTimestamp();
  // Whole seconds of a time given in microseconds since the epoch, truncated toward zero.
  static std::int64_t timestampFromMicros(std::int64_t micros);

  // A random version 4 UUID in lower-case 8-4-4-4-12 form, from the system's
  // cryptographic random source.
  static std::string generateUUIDV4();
  // The UUID text of 16 bytes after setting the version (4) and variant bits.
  static std::string uuidV4FromBytes(std::array<std::uint8_t, 16> bytes);

  // For client ids 0, 1 and 2: true when `candidate` is not the all-zero UUID, is 36
  // characters long, and holds exactly 4 "-" and 32 ASCII letters or digits. For any other
  // client id: false.
  static bool isValidAdvertiserId(std::string_view candidate, std::int64_t clientId);

  // Percent-encodes the characters of "%!&',;=#@" and then those of "$()*+:=/?[]", every
  // other character left as it is.
  static std::string sanitizeStringForRest(std::string_view text);

  // Calls the bridge through the method-channel client (`ZarnChannelProvider`).
  static tovane::Task<boost::json::value> makePlatformCall(boost::json::object argument);
};

}  // namespace zarn
