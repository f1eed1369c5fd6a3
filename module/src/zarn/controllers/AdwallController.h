#pragma once

#include <tovane/Task.h>

#include <boost/json/object.hpp>
#include <functional>
#include <memory>

#include "src/zarn/models/adwall/AdwallActionHandler.h"

namespace zarn {

// Dispatches ad-wall requests on their `action` to the current action handler.
//
// Until the first "initialize" request the controller holds no handler and drops every
// other action silently. "initialize" applies `env` (when it is text), installs a new
// handler (an ExternalAdwallActionHandler unless a test says otherwise) and starts the
// engine's work with it; every later request goes to
// the newest handler. Requests that fail a guard (not initialised, `id` missing or not an
// integer, `params` missing or not text, no quests for "showAdwall") are dropped without a
// line. A `placement` or `source` of the wrong kind throws from `routeRequests` (the
// message handler drops it); for "showAdwall" it ends that operation only.
class AdwallController {
 public:
  using HandlerFactory = std::function<std::shared_ptr<AdwallActionHandler>()>;

  static AdwallController& instance();

  void routeRequests(const boost::json::object& request);

  // Makes `handler` current, starts its `initialize` and the factory's start-up, marks the
  // controller initialised.
  void initialize(const boost::json::object& request, std::shared_ptr<AdwallActionHandler> handler);

  bool isInitialized() const noexcept { return _isInitialized; }
  const std::shared_ptr<AdwallActionHandler>& handler() const noexcept { return _handler; }

  // Replaces how "initialize" makes its new handler (tests drive the router with their
  // own handlers).
  void setHandlerFactory(HandlerFactory factory) { _makeHandler = std::move(factory); }

 private:
  void _initializeHelper(const boost::json::object& request);
  void _handleGameView(const boost::json::object& request);
  void _handleGameClick(const boost::json::object& request);
  tovane::Task<> _showAdwall(boost::json::object request);
  void _onAppPause();
  void _onAppResume();
  void _processSharedData(const boost::json::object& request);
  void _acknowledgeClaim(const boost::json::object& request);

  bool _isInitialized = false;
  std::shared_ptr<AdwallActionHandler> _handler;
  HandlerFactory _makeHandler;

 public:
  AdwallController();
};

}  // namespace zarn
