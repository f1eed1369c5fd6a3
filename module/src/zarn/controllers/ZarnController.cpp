#include "src/zarn/controllers/ZarnController.h"

#include <tovane/Engine.h>

#include "src/zarn/controllers/AdwallController.h"
#include "src/zarn/data/JsonFields.h"

namespace zarn {

ZarnController& ZarnController::instance() {
  return tovane::Engine::current().local<ZarnController>();
}

void ZarnController::routeEncodedRequests(std::string_view request) {
  // A request's `id` must be written without fraction or exponent, so such numbers among its
  // keys stay doubles whatever their size.
  boost::json::value decoded = parseDocument(request, FractionNumbers::topLevelDoubles);
  _routeRequests(decoded.as_object());
}

void ZarnController::_routeRequests(const boost::json::object& request) {
  auto it = request.find("controller");
  if (it != request.end() && it->value().is_string() && it->value().get_string() == "adwall")
    AdwallController::instance().routeRequests(request);
}

}  // namespace zarn
