#pragma once

#include <optional>
#include <string>

namespace zarn {

// Start-up of the engine's channels.
class Channels {
 public:
  static constexpr const char* kMessageChannel = "in.kolvari.tovane.message";
  // The answer to every message; the bridge does not read it.
  static constexpr const char* kGreeting = "Hello from App";

  // Installs the message handler on the message channel (replacing any earlier one), then
  // sets up the method-channel client (`Zarn::setChannels`).
  static void init();

  // The message handler: routes a request whose `route` is "zarn" and drops every failure
  // of its synchronous handling silently (null, text that is not UTF-8 or not a JSON
  // document nested at most kMaxDocumentDepth levels). Always answers `kGreeting`.
  static std::optional<std::string> handleMessage(const std::optional<std::string>& message);
};

}  // namespace zarn
