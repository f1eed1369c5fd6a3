#pragma once

#include <string_view>

namespace zarn {

// The engine's front door. State is per engine.
class Zarn {
 public:
  // Registers the app-lifecycle observer and marks the engine initialised.
  static void init();
  // Initialises the method-channel client. Throws std::logic_error with the text
  // "Error!! Zarn: setting channels without initialization" before `init`.
  static void setChannels();
  // Hands the raw request text to `ZarnController`. Throws std::logic_error with the text
  // "Error!! Zarn: calling route without initialization" before `init`.
  static void route(std::string_view request);

  static bool isInitialized();

  struct State {
    bool _isInitialized = false;
  };
};

}  // namespace zarn
