#include "src/zarn/models/adwallExternal/ExternalAdwallActionHandler.h"

#include <boost/json/serialize.hpp>

#include "src/zarn/ZarnUtils.h"

namespace zarn {

tovane::Task<boost::json::value> ExternalAdwallActionHandler::makePlatformCall(
    std::string name, boost::json::object argument) {
  std::string text = boost::json::serialize(argument);
  co_return co_await makePlatformCallInternal(std::move(name), std::move(text));
}

tovane::Task<boost::json::value> ExternalAdwallActionHandler::makePlatformCallInternal(
    std::string name, std::string text) {
  boost::json::object call;
  call["method"] = std::move(name);
  call["args"] = std::move(text);
  co_return co_await ZarnUtils::makePlatformCall(std::move(call));
}

}  // namespace zarn
