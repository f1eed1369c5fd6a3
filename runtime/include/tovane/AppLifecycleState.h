#pragma once

namespace tovane {

// The app's lifecycle state as the platform reports it.
enum class AppLifecycleState { resumed, inactive, hidden, paused, detached };

}  // namespace tovane
