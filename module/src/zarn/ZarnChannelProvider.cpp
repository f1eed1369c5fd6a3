#include "src/zarn/ZarnChannelProvider.h"

#include <tovane/Console.h>
#include <tovane/Engine.h>

#include <stdexcept>

namespace zarn {

ZarnChannelProvider& ZarnChannelProvider::instance() {
  return tovane::Engine::current().local<ZarnChannelProvider>();
}

void ZarnChannelProvider::initialize() {
  _methodChannel.emplace(tovane::Engine::current().messenger(), kMethodChannel);
  _isInitialized = true;
}

tovane::Task<boost::json::value> ZarnChannelProvider::makePlatformCall(
    boost::json::object argument) {
  if (!_isInitialized) throw std::logic_error("ZarnChannelProvider used before initialize");
  std::string failure;
  try {
    co_return co_await _methodChannel->invokeMethod(kMethod, std::move(argument));
  } catch (const tovane::PlatformError& e) {
    failure = std::string("Error!! ZarnChannelProvider: Failed to get info: ") + kMethod + " '" +
              e.message().value_or("null") + "'.";
  } catch (const std::exception& e) {
    failure = std::string("Error!! ZarnChannelProvider: Exception on native call: ") + kMethod +
              " " + e.what();
  }
  tovane::print(failure);
  co_return nullptr;
}

}  // namespace zarn
