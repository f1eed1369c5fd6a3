#include "src/zarn/controllers/ZarnController.h"

#include <tovane/Engine.h>

#include <boost/json/parse.hpp>

#include "src/zarn/controllers/AdwallController.h"

namespace zarn {

ZarnController& ZarnController::instance() {
  return tovane::Engine::current().local<ZarnController>();
}

void ZarnController::routeEncodedRequests(std::string_view request) {
  boost::json::value decoded = boost::json::parse(request);
  _routeRequests(decoded.as_object());
}

void ZarnController::_routeRequests(const boost::json::object& request) {
  auto it = request.find("controller");
  if (it != request.end() && it->value().is_string() && it->value().get_string() == "adwall")
    AdwallController::instance().routeRequests(request);
}

}  // namespace zarn
