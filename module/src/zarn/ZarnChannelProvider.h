#pragma once

#include <tovane/MethodChannel.h>
#include <tovane/Task.h>

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <optional>

namespace zarn {

// The engine's one way of calling the bridge: the method "adwall" on the method channel.
class ZarnChannelProvider {
 public:
  static constexpr const char* kMethodChannel = "in.kolvari.tovane.method";
  static constexpr const char* kMethod = "adwall";

  static ZarnChannelProvider& instance();

  // Opens the method channel; called once at start-up.
  void initialize();

  // Calls "adwall" with `argument` and yields the bridge's answer. Before `initialize` it
  // fails (throws std::logic_error) without sending or printing anything. After it, it
  // never fails: an error answer prints
  //   "Error!! ZarnChannelProvider: Failed to get info: adwall '<message>'."
  // any other failure (not implemented, no handler, an argument that cannot be encoded)
  // prints "Error!! ZarnChannelProvider: Exception on native call: adwall <failure>",
  // and both yield null.
  tovane::Task<boost::json::value> makePlatformCall(boost::json::object argument);

 private:
  std::optional<tovane::MethodChannel> _methodChannel;
  bool _isInitialized = false;
};

}  // namespace zarn
