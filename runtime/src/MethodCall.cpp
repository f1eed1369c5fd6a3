/*
 * Builds the what() texts of the two channel exceptions; PlatformError also keeps its parts as
 * members.
 */
#include "tovane/MethodCall.h"

#include <boost/json/serialize.hpp>

namespace tovane {
namespace {

std::string platformErrorText(const std::string& code, const std::optional<std::string>& message,
                              const boost::json::value& details) {
  // A missing message is written as null: code "io" with no message and null details gives
  // "PlatformException(io, null, null)".
  return "PlatformException(" + code + ", " + message.value_or("null") + ", " +
         boost::json::serialize(details) + ")";
}

std::string notImplementedText(std::string_view method, std::string_view channel) {
  std::string text = "MissingPluginException(No implementation found for method ";
  text.append(method);
  text.append(" on channel ");
  text.append(channel);
  text.push_back(')');
  return text;
}

}  // namespace

// The base class is initialized first, so the text is built from the arguments before the members
// move them away.
PlatformError::PlatformError(std::string code, std::optional<std::string> message,
                             boost::json::value details)
    : std::runtime_error(platformErrorText(code, message, details)),
      code_(std::move(code)),
      message_(std::move(message)),
      details_(std::move(details)) {}

NotImplementedError::NotImplementedError(std::string_view method, std::string_view channel)
    : std::runtime_error(notImplementedText(method, channel)) {}

}  // namespace tovane
