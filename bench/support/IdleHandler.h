#pragma once

// An action handler that does nothing: for measurements of the factory and the merge that
// must not include any handler's work. Its asynchronous operations complete at once.

#include <cstdint>
#include <optional>
#include <string>

#include "src/zarn/models/adwall/AdwallActionHandler.h"

namespace zarn::bench {

class IdleHandler : public AdwallActionHandler {
 public:
  tovane::Task<> load(const boost::json::object&) override { co_return; }
  tovane::Task<> onConfigLoaded() override { co_return; }
  tovane::Task<> showAdwall() override { co_return; }
  void onGameViewed(const std::string&, std::int64_t) override {}
  void onGameClicked(const std::string&, std::int64_t) override {}
  tovane::Task<> acknowledgeClaim(std::string, std::int64_t) override { co_return; }
  tovane::Task<> processSharedData(std::optional<std::string>) override { co_return; }
  tovane::Task<> onAppPause() override { co_return; }
  tovane::Task<> onAppResume() override { co_return; }
};

}  // namespace zarn::bench
