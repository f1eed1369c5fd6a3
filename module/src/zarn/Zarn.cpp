#include "src/zarn/Zarn.h"

#include <tovane/Engine.h>

#include <stdexcept>

#include "src/supplemental/TovaneActivityAware.h"
#include "src/zarn/ZarnChannelProvider.h"
#include "src/zarn/controllers/ZarnController.h"

namespace zarn {
namespace {
Zarn::State& state() {
  return tovane::Engine::current().local<Zarn::State>();
}
}  // namespace

void Zarn::init() {
  TovaneActivityAware::instance().initialize();
  state()._isInitialized = true;
}

void Zarn::setChannels() {
  if (!state()._isInitialized)
    throw std::logic_error("Error!! Zarn: setting channels without initialization");
  ZarnChannelProvider::instance().initialize();
}

void Zarn::route(std::string_view request) {
  if (!state()._isInitialized)
    throw std::logic_error("Error!! Zarn: calling route without initialization");
  ZarnController::instance().routeEncodedRequests(request);
}

bool Zarn::isInitialized() {
  return state()._isInitialized;
}

}  // namespace zarn
