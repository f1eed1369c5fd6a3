#pragma once

// The bridge's answer to the engine's calls: every "adwall" call that arrives on the method
// channel is dispatched here by its inner method name.

#include <tovane/MethodCall.h>
#include <tovane/MethodChannel.h>

#include <boost/json/value.hpp>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

namespace zarn {

class ZarnBridgeHandler {
 public:
  ZarnBridgeHandler() = delete;

  // One row of the dispatch table: the inner method name and the operation it runs on the
  // call's `args` (absent unless the engine sent a text), giving the answer.
  struct Route {
    std::string_view method;
    std::function<boost::json::value(std::optional<std::string_view> args)> run;
  };

  // The dispatch table, in the order the names are compared.
  static std::span<const Route> routes();

  // Takes `method` and `args` from the call's argument map (either may be missing; an
  // argument value that is not a map holds neither), runs the operation of the first row
  // whose name equals `method` exactly (letter case included) and then answers with what it
  // gave. Any other name, or none, runs nothing and is answered as not implemented. A
  // failure of the operation is not caught; the dropped result then answers "not
  // implemented". Runs on the main queue.
  static void handle(const tovane::MethodCall& call, tovane::MethodResult result);
};

}  // namespace zarn
