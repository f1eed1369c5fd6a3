#pragma once

#include <tovane/Binding.h>

#include <functional>
#include <utility>
#include <vector>

namespace zarn {

// The engine's app-lifecycle observer: records the latest state and tells its listeners, in
// insertion order.
class TovaneActivityAware : public tovane::AppLifecycleObserver {
 public:
  using Listener = std::function<void(tovane::AppLifecycleState)>;

  static TovaneActivityAware& instance();

  // Registers this observer with the runtime's binding.
  void initialize();
  void didChangeAppLifecycleState(tovane::AppLifecycleState state) override;

  tovane::AppLifecycleState state() const noexcept { return _state; }

 private:
  tovane::AppLifecycleState _state = tovane::AppLifecycleState::inactive;
  std::vector<std::pair<int, Listener>> _listeners;
};

}  // namespace zarn
