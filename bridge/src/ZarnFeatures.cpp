#include "Zarn/ZarnFeatures.h"

#include <atomic>
#include <boost/json/object.hpp>
#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

#include "Zarn/ZarnNativeInfoData.h"
#include "Zarn/ZarnNativeShareData.h"
#include "Zarn/ZarnProperty.h"
#include "platform/ZarnPlatform.h"
#include "src/TovaneBridge.h"
#include "src/ZarnCrossPromoUtil.h"

namespace zarn {

namespace {

// The kit's start-up state. Host calls read it on their own threads while the main queue
// writes it, so each value is an atomic or sits behind a lock; every call sees one whole
// value, as a run without overlap would.
struct StartState {
  // True once the engine has delivered its first configuration since the last start.
  std::atomic<bool> initialized{false};
  std::atomic<std::int32_t> gameId{0};

  std::shared_ptr<ZarnCallbackHandler> callbackHandler() const {
    return callback.get().value_or(nullptr);
  }
  // The previous object is let go outside the property's lock.
  void setCallbackHandler(std::shared_ptr<ZarnCallbackHandler> handler) {
    callback.set(std::move(handler));
  }

 private:
  ZarnProperty<std::shared_ptr<ZarnCallbackHandler>> callback;
};

StartState& state() {
  static StartState instance;
  return instance;
}

boost::json::object request(std::string_view action) {
  return {{"route", "zarn"}, {"controller", "adwall"}, {"action", action}};
}

// A text argument the request needs; an absent one fails the request.
std::string_view required(std::optional<std::string_view> value, std::string_view key) {
  if (!value)
    throw std::invalid_argument("attempt to insert an absent value for key " + std::string(key));
  return *value;
}

// Builds the request, turns it into text and posts it; a failure is logged with the
// operation's name and nothing is sent.
template <class Build>
void sendRequest(std::string_view operation, Build build) {
  try {
    auto text = ZarnCrossPromoUtil::JSONToString(boost::json::value(build()));
    TovaneBridge::sendDataToTovaneModule(std::move(text).value_or(std::string()));
  } catch (const std::exception& failure) {
    std::string line = "ZarnFeatures ";
    line.append(operation).append(" exception = ").append(failure.what());
    ZarnPlatform::current().log(line);
  }
}

// The host event calls: dropped until the first configuration since the last start.
template <class Build>
void sendEvent(std::string_view operation, Build build) {
  if (!state().initialized.load()) return;
  sendRequest(operation, std::move(build));
}

void sendPlacementEvent(std::string_view operation, std::string_view action, std::int32_t id,
                        std::optional<std::string_view> placement) {
  sendEvent(operation, [&] {
    auto object = request(action);
    object["id"] = id;
    object["placement"] = required(placement, "placement");
    return object;
  });
}

// The 32-bit reading of a game key: the integer reading held at the 32-bit bounds.
std::int32_t gameKeyReading(std::string_view key) {
  const std::int64_t value = ZarnCrossPromoUtil::integerReading(key);
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<std::int32_t>(value);
}

}  // namespace

void ZarnFeatures::init(std::int32_t gameId, std::int32_t cid, std::int32_t build,
                        std::optional<std::string_view> env,
                        std::shared_ptr<ZarnCallbackHandler> callback) {
  StartState& s = state();
  s.initialized.store(false);
  s.gameId.store(gameId);
  s.setCallbackHandler(std::move(callback));
  initializeHelper(gameId, cid, build, env);
}

void ZarnFeatures::initializeHelper(std::int32_t gameId, std::int32_t cid, std::int32_t build,
                                    std::optional<std::string_view> env) {
  TovaneBridge::init();
  sendRequest("initializeHelper", [&] {
    auto object = request("initialize");
    object["env"] = required(env, "env");
    object["initAdwall"] =
        boost::json::object{{"gameId", gameId}, {"clientId", cid}, {"build", build}};
    return object;
  });
}

void ZarnFeatures::onAppResume() {
  sendEvent("onAppResume", [] { return request("appResume"); });
}

void ZarnFeatures::onAppPause() {
  sendEvent("onAppPause", [] { return request("appPause"); });
}

void ZarnFeatures::viewHandle(std::int32_t id, std::optional<std::string_view> placement) {
  sendPlacementEvent("viewHandle", "viewHandle", id, placement);
}

void ZarnFeatures::clickHandle(std::int32_t id, std::optional<std::string_view> placement) {
  sendPlacementEvent("clickHandle", "clickHandle", id, placement);
}

void ZarnFeatures::updateClaimed(std::int32_t id, std::optional<std::string_view> placement) {
  sendPlacementEvent("updateClaimed", "acknowledgeClaim", id, placement);
}

void ZarnFeatures::setConfig(std::optional<std::string_view> args) {
  auto record = ZarnFeaturesData::initWithJSONString(args);
  if (!record) return;
  StartState& s = state();
  auto callback = s.callbackHandler();
  if (s.initialized.load()) {
    if (callback) callback->onDataLoaded(std::move(record));
    return;
  }
  s.initialized.store(true);
  if (callback) callback->onInitialized(std::move(record));
}

void ZarnFeatures::updateComplete(std::optional<std::string_view> args) {
  auto record = ZarnCompletionData::initWithJSONString(args);
  if (!record) return;
  if (auto callback = state().callbackHandler()) callback->onComplete(std::move(record));
}

void ZarnFeatures::fetchSharedData(std::optional<std::string_view> args) {
  auto record = ZarnNativeInfoData::initWithJSONString(args);
  if (!record) return;
  std::string keys;
  bool first = true;
  std::optional<boost::json::value> groupId = boost::json::value("");
  const std::int32_t ownId = state().gameId.load();
  for (const auto& [key, game] : record->nativeInfo().value_or(ZarnNativeGameMap{})) {
    if (!game) continue;
    if (gameKeyReading(key) == ownId) groupId = game->sharingKey().value_or(boost::json::value(""));
    if (!first) keys += ',';
    keys += key;
    first = false;
  }
  ZarnCrossPromoUtil::gettingSharedData(keys, groupId);
}

void ZarnFeatures::shareDataBetweenGames(std::optional<std::string_view> args) {
  auto record = ZarnNativeShareData::initWithJSONString(args);
  if (!record) return;
  ZarnCrossPromoUtil::shareDataBetweenGames(state().gameId.load(), record->sharingKey(),
                                            record->allGamesData(), record->crossGameProgress());
}

std::vector<std::string> ZarnFeatures::isAppInstalled(std::optional<std::string_view> args) {
  std::vector<std::string> installed;
  auto record = ZarnNativeInfoData::initWithJSONString(args);
  if (!record) return installed;
  for (const auto& [key, game] : record->nativeInfo().value_or(ZarnNativeGameMap{})) {
    if (!game) continue;
    // A scheme that is not a text names no app the device could open.
    const auto scheme = game->bundleIdentifier();
    if (scheme && scheme->is_string() && ZarnCrossPromoUtil::isAppInstalled(scheme->get_string()))
      installed.push_back(key);
  }
  return installed;
}

void ZarnFeatures::openUrl(std::optional<std::string_view> args) {
  if (args) ZarnPlatform::current().openUrl(*args);
}

void ZarnFeatures::launchAnotherGame(std::optional<std::string_view> args) {
  if (!args) return;
  openUrl(std::string(*args) + ":");
}

std::optional<std::string> ZarnFeatures::getIDFV() {
  ZarnPlatform& platform = ZarnPlatform::current();
  if (platform.offersVendorIdentifier()) return platform.vendorIdentifier();
  return platform.randomUuid();
}

}  // namespace zarn
