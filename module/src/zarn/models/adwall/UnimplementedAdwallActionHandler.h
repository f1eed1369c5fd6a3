#pragma once

#include "src/zarn/models/adwall/AdwallActionHandler.h"

namespace zarn {

// The placeholder the router holds until the first "initialize": every operation prints
// "Unimplemented method <operation>" (in every environment) and does nothing else.
class UnimplementedAdwallActionHandler : public AdwallActionHandler {
 public:
  tovane::Task<> load(const boost::json::object& request) override;
  tovane::Task<> onConfigLoaded() override;
  tovane::Task<> showAdwall() override;
  void onGameViewed(const std::string& placement, std::int64_t gameId) override;
  void onGameClicked(const std::string& placement, std::int64_t gameId) override;
  tovane::Task<> acknowledgeClaim(std::string placement, std::int64_t gameId) override;
  tovane::Task<> processSharedData(std::optional<std::string> params) override;
  tovane::Task<> onAppPause() override;
  tovane::Task<> onAppResume() override;
};

}  // namespace zarn
