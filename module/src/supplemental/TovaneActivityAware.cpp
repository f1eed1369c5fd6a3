#include "src/supplemental/TovaneActivityAware.h"

#include <tovane/Engine.h>

namespace zarn {

TovaneActivityAware& TovaneActivityAware::instance() {
  return tovane::Engine::current().local<TovaneActivityAware>();
}

void TovaneActivityAware::initialize() {
  tovane::Binding::ensureInitialized().addObserver(this);
}

void TovaneActivityAware::didChangeAppLifecycleState(tovane::AppLifecycleState state) {
  _state = state;
  auto listeners = _listeners;
  for (auto& [key, listener] : listeners) listener(_state);
}

}  // namespace zarn
