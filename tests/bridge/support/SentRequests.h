#pragma once

// Before the bridge's channels exist, every request it sends is logged as "Channels not yet
// initialized. Message not sent. - " followed by the request text. Tests of the bridge
// without an engine read what would have been sent from those lines.

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/support/FakeZarnPlatform.h"

namespace zarn::test {

inline constexpr std::string_view kNotSentPrefix =
    "Channels not yet initialized. Message not sent. - ";

// The texts of the requests the bridge tried to send, in order.
inline std::vector<std::string> sentTexts(const FakeZarnPlatform& platform) {
  std::vector<std::string> texts;
  for (const auto& line : platform.logLines()) {
    if (std::string_view(line).starts_with(kNotSentPrefix))
      texts.push_back(line.substr(kNotSentPrefix.size()));
  }
  return texts;
}

// The same, each parsed as JSON.
inline std::vector<boost::json::value> sentRequests(const FakeZarnPlatform& platform) {
  std::vector<boost::json::value> requests;
  for (const auto& text : sentTexts(platform)) requests.push_back(boost::json::parse(text));
  return requests;
}

}  // namespace zarn::test
