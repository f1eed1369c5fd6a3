#pragma once

// The engine's binding to the platform: its channels and its app-lifecycle events.

#include <vector>

#include "tovane/AppLifecycleState.h"

namespace tovane {

class AppLifecycleObserver {
 public:
  virtual ~AppLifecycleObserver() = default;
  virtual void didChangeAppLifecycleState(AppLifecycleState state) = 0;
};

class Binding {
 public:
  // The current engine's binding, set up at the first call. Loop thread only.
  static Binding& ensureInitialized();
  // The current engine's binding, or null before `ensureInitialized`.
  static Binding* instanceOrNull();

  // Adds an observer (not owned; it must stay alive while it is registered). An observer
  // added twice is called twice.
  void addObserver(AppLifecycleObserver* observer);
  void removeObserver(AppLifecycleObserver* observer);

  AppLifecycleState lifecycleState() const noexcept { return state_; }
  // Called by the engine when the platform reports a state: records it and tells every
  // observer, in the order they were added.
  void handleLifecycleState(AppLifecycleState state);

 private:
  AppLifecycleState state_ = AppLifecycleState::inactive;
  std::vector<AppLifecycleObserver*> observers_;
};

}  // namespace tovane
