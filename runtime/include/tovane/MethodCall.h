#pragma once

#include <boost/json/value.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tovane {

// One call on a method channel: a method name and one argument value.
struct MethodCall {
  std::string method;
  boost::json::value arguments;
};

// An error reply from the other side of a method channel.
class PlatformError : public std::runtime_error {
 public:
  PlatformError(std::string code, std::optional<std::string> message, boost::json::value details);

  const std::string& code() const noexcept { return code_; }
  // The error's message; empty when the error has none.
  const std::optional<std::string>& message() const noexcept { return message_; }
  const boost::json::value& details() const noexcept { return details_; }

 private:
  std::string code_;
  std::optional<std::string> message_;
  boost::json::value details_;
};

// The other side has no handler for the channel, or answered "not implemented".
class NotImplementedError : public std::runtime_error {
 public:
  NotImplementedError(std::string_view method, std::string_view channel);
};

}  // namespace tovane
