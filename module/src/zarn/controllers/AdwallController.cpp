#include "src/zarn/controllers/AdwallController.h"

#include <tovane/Engine.h>

#include <optional>
#include <stdexcept>
#include <string>

#include "src/zarn/ZarnConstants.h"
#include "src/zarn/ZarnUtils.h"
#include "src/zarn/models/adwall/AdwallFactory.h"
#include "src/zarn/models/adwallExternal/ExternalAdwallActionHandler.h"

namespace zarn {
namespace {

// The request's integer `id`: a JSON number without fraction or exponent.
std::optional<std::int64_t> integerId(const boost::json::object& request) {
  auto it = request.find("id");
  if (it == request.end() || !it->value().is_int64()) return std::nullopt;
  return it->value().get_int64();
}

// An optional text key: absent or null gives the empty text; another kind throws.
std::string optionalText(const boost::json::object& request, std::string_view key) {
  auto it = request.find(key);
  if (it == request.end() || it->value().is_null()) return {};
  if (!it->value().is_string())
    throw std::invalid_argument(std::string("request key ") + std::string(key) + " is not text");
  return std::string(it->value().get_string());
}

}  // namespace

AdwallController::AdwallController()
    : _makeHandler([] { return std::make_shared<ExternalAdwallActionHandler>(); }) {}

AdwallController& AdwallController::instance() {
  return tovane::Engine::current().local<AdwallController>();
}

void AdwallController::routeRequests(const boost::json::object& request) {
  auto it = request.find("action");
  if (it == request.end() || !it->value().is_string()) return;
  const std::string_view action = it->value().get_string();
  if (action == "initialize") {
    _initializeHelper(request);
  } else if (action == "viewHandle") {
    _handleGameView(request);
  } else if (action == "clickHandle") {
    _handleGameClick(request);
  } else if (action == "showAdwall") {
    tovane::spawn(_showAdwall(request));
  } else if (action == "appPause") {
    _onAppPause();
  } else if (action == "appResume") {
    _onAppResume();
  } else if (action == "processSharedData") {
    _processSharedData(request);
  } else if (action == "acknowledgeClaim") {
    _acknowledgeClaim(request);
  }
}

void AdwallController::_initializeHelper(const boost::json::object& request) {
  if (auto env = request.find("env"); env != request.end() && env->value().is_string())
    ZarnConstants::environment(env->value().get_string());
  auto handler = _makeHandler();
  ZarnUtils::printLog("setInitializer: External method setInitializer");
  initialize(request, std::move(handler));
}

void AdwallController::initialize(const boost::json::object& request,
                                  std::shared_ptr<AdwallActionHandler> handler) {
  _handler = std::move(handler);
  tovane::spawn(tovane::holding(_handler, _handler->initialize()));
  tovane::spawn(AdwallFactory::instance().initialize(request, _handler));
  _isInitialized = true;
}

void AdwallController::_handleGameView(const boost::json::object& request) {
  if (!_isInitialized) return;
  auto id = integerId(request);
  if (!id) return;
  std::string placement = optionalText(request, "placement");
  optionalText(request, "source");
  _handler->onGameViewed(placement, *id);
}

void AdwallController::_handleGameClick(const boost::json::object& request) {
  if (!_isInitialized) return;
  auto id = integerId(request);
  if (!id) return;
  std::string placement = optionalText(request, "placement");
  optionalText(request, "source");
  _handler->onGameClicked(placement, *id);
}

tovane::Task<> AdwallController::_showAdwall(boost::json::object request) {
  if (!_isInitialized) co_return;
  if (!AdwallFactory::instance().areAdwallQuestsAvailable()) co_return;
  if (request.contains("source")) optionalText(request, "source");
  auto handler = _handler;
  tovane::spawn(tovane::holding(handler, handler->showAdwall()));
}

void AdwallController::_onAppPause() {
  if (!_isInitialized) return;
  tovane::spawn(tovane::holding(_handler, _handler->onAppPause()));
}

void AdwallController::_onAppResume() {
  if (!_isInitialized) return;
  tovane::spawn(tovane::holding(_handler, _handler->onAppResume()));
}

void AdwallController::_processSharedData(const boost::json::object& request) {
  if (!_isInitialized) return;
  auto it = request.find("params");
  if (it == request.end() || !it->value().is_string()) return;
  tovane::spawn(tovane::holding(
      _handler, _handler->processSharedData(std::string(it->value().get_string()))));
}

void AdwallController::_acknowledgeClaim(const boost::json::object& request) {
  if (!_isInitialized) return;
  auto id = integerId(request);
  if (!id) return;
  std::string placement = optionalText(request, "placement");
  tovane::spawn(tovane::holding(_handler, _handler->acknowledgeClaim(placement, *id)));
}

}  // namespace zarn
