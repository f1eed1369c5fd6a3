#pragma once

#include <boost/json/object.hpp>
#include <string_view>

namespace zarn {

// Decodes a request and passes it to the controller it names.
class ZarnController {
 public:
  static ZarnController& instance();

  // Decodes `request` as a JSON object (parseDocument: nesting up to kMaxDocumentDepth) and
  // routes it; throws on text that is not a JSON object.
  void routeEncodedRequests(std::string_view request);

 private:
  // Passes the request to `AdwallController` when its `controller` is "adwall".
  void _routeRequests(const boost::json::object& request);
};

}  // namespace zarn
