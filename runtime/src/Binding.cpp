#include "tovane/Binding.h"

#include <algorithm>

#include "tovane/Engine.h"

namespace tovane {

Binding& Binding::ensureInitialized() {
  return Engine::current().local<Binding>();
}

Binding* Binding::instanceOrNull() {
  Engine* engine = Engine::currentOrNull();
  return engine ? engine->findLocal<Binding>() : nullptr;
}

void Binding::addObserver(AppLifecycleObserver* observer) {
  observers_.push_back(observer);
}

void Binding::removeObserver(AppLifecycleObserver* observer) {
  auto it = std::find(observers_.begin(), observers_.end(), observer);
  if (it != observers_.end()) observers_.erase(it);
}

void Binding::handleLifecycleState(AppLifecycleState state) {
  state_ = state;
  auto observers = observers_;
  for (auto* observer : observers) observer->didChangeAppLifecycleState(state);
}

}  // namespace tovane
