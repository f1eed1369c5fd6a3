/*
 * Connects the message channel to Zarn::route, giving the same greeting whether or not a message
 * was handled.
 */
#include "supplemental/channels.h"

#include <tovane/Engine.h>
#include <tovane/StringMessageChannel.h>

#include <stdexcept>

#include "src/zarn/Zarn.h"
#include "src/zarn/data/JsonFields.h"

namespace zarn {

void Channels::init() {
  tovane::StringMessageChannel channel(tovane::Engine::current().messenger(), kMessageChannel);
  channel.setMessageHandler(&Channels::handleMessage);
  Zarn::setChannels();
}

std::optional<std::string> Channels::handleMessage(const std::optional<std::string>& message) {
  try {
    if (!message) throw std::invalid_argument("null message");
    boost::json::value request = parseDocument(*message);
    // A missing or non-string route throws here and ends in the catch below; any other route name
    // is ignored without an error.
    const boost::json::string& route = request.as_object().at("route").as_string();
    if (route == "zarn") Zarn::route(*message);
  } catch (...) {
    // A request that cannot be handled has no effect; the bridge is not told.
  }
  return std::string(kGreeting);
}

}  // namespace zarn
