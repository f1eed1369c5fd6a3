#include "src/zarn/models/adwall/UnimplementedAdwallActionHandler.h"

#include <tovane/Console.h>

namespace zarn {
namespace {
tovane::Task<> unimplemented(const char* line) {
  tovane::print(line);
  co_return;
}
}  // namespace

tovane::Task<> UnimplementedAdwallActionHandler::load(const boost::json::object&) {
  return unimplemented("Unimplemented method load");
}
tovane::Task<> UnimplementedAdwallActionHandler::onConfigLoaded() {
  return unimplemented("Unimplemented method onConfigLoaded");
}
tovane::Task<> UnimplementedAdwallActionHandler::showAdwall() {
  return unimplemented("Unimplemented method showAdwall");
}
void UnimplementedAdwallActionHandler::onGameViewed(const std::string&, std::int64_t) {
  tovane::print("Unimplemented method onGameViewed");
}
void UnimplementedAdwallActionHandler::onGameClicked(const std::string&, std::int64_t) {
  tovane::print("Unimplemented method onGameClicked");
}
tovane::Task<> UnimplementedAdwallActionHandler::acknowledgeClaim(std::string, std::int64_t) {
  return unimplemented("Unimplemented method acknowledgeClaim");
}
tovane::Task<> UnimplementedAdwallActionHandler::processSharedData(std::optional<std::string>) {
  return unimplemented("Unimplemented method processSharedData");
}
tovane::Task<> UnimplementedAdwallActionHandler::onAppPause() {
  return unimplemented("Unimplemented method onAppPause");
}
tovane::Task<> UnimplementedAdwallActionHandler::onAppResume() {
  return unimplemented("Unimplemented method onAppResume");
}

}  // namespace zarn
