#include "src/ZarnBridgeHandler.h"

#include <array>

#include "Zarn/ZarnFeatures.h"

namespace zarn {

namespace {

// Runs an operation that answers null.
template <void (*Operation)(std::optional<std::string_view>)>
boost::json::value answerNull(std::optional<std::string_view> args) {
  Operation(args);
  return nullptr;
}

boost::json::value advertiserId(std::optional<std::string_view>) {
  if (auto id = ZarnFeatures::getIDFV()) return boost::json::value(*id);
  return nullptr;
}

boost::json::value installedApps(std::optional<std::string_view> args) {
  boost::json::array keys;
  for (auto& key : ZarnFeatures::isAppInstalled(args)) keys.emplace_back(key);
  return keys;
}

const std::array<ZarnBridgeHandler::Route, 9>& table() {
  static const std::array<ZarnBridgeHandler::Route, 9> rows{{
      {"onInitialized", &answerNull<&ZarnFeatures::setConfig>},
      {"onDataUpdate", &answerNull<&ZarnFeatures::setConfig>},
      {"fetchDeviceData", &answerNull<&ZarnFeatures::fetchSharedData>},
      {"shareDataBetweenGames", &answerNull<&ZarnFeatures::shareDataBetweenGames>},
      {"getAdvertiserId", &advertiserId},
      {"completeNotify", &answerNull<&ZarnFeatures::updateComplete>},
      {"isAppInstalled", &installedApps},
      {"openUrl", &answerNull<&ZarnFeatures::openUrl>},
      {"launchAnotherApp", &answerNull<&ZarnFeatures::launchAnotherGame>},
  }};
  return rows;
}

}  // namespace

std::span<const ZarnBridgeHandler::Route> ZarnBridgeHandler::routes() {
  return table();
}

void ZarnBridgeHandler::handle(const tovane::MethodCall& call, tovane::MethodResult result) {
  const boost::json::value* method = nullptr;
  std::optional<std::string_view> args;
  if (const auto* map = call.arguments.if_object()) {
    method = map->if_contains("method");
    if (const auto* value = map->if_contains("args"); value && value->is_string())
      args = value->get_string();
  }
  if (method && method->is_string()) {
    for (const Route& route : routes()) {
      if (route.method == method->get_string()) {
        result.success(route.run(args));
        return;
      }
    }
  }
  result.notImplemented();
}

}  // namespace zarn
