#pragma once

#include <tovane/Task.h>

#include <boost/json/object.hpp>
#include <cstdint>
#include <optional>
#include <string>

namespace zarn {

// What the router and the ad-wall factory drive. The asynchronous operations are started
// without waiting; the two synchronous ones complete before the request's answer.
class AdwallActionHandler {
 public:
  virtual ~AdwallActionHandler() = default;

  // Called by the router right after it has made the handler current, before the factory
  // starts. Does nothing unless a handler has start-up work of its own.
  virtual tovane::Task<> initialize() { co_return; }

  // The whole "initialize" request. The factory waits for it.
  virtual tovane::Task<> load(const boost::json::object& request) = 0;
  // The merged configuration stands.
  virtual tovane::Task<> onConfigLoaded() = 0;
  virtual tovane::Task<> showAdwall() = 0;
  virtual void onGameViewed(const std::string& placement, std::int64_t gameId) = 0;
  virtual void onGameClicked(const std::string& placement, std::int64_t gameId) = 0;
  virtual tovane::Task<> acknowledgeClaim(std::string placement, std::int64_t gameId) = 0;
  // The "processSharedData" request's `params` text.
  virtual tovane::Task<> processSharedData(std::optional<std::string> params) = 0;
  virtual tovane::Task<> onAppPause() = 0;
  virtual tovane::Task<> onAppResume() = 0;
};

}  // namespace zarn
