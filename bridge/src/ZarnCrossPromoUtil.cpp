#include "src/ZarnCrossPromoUtil.h"

#include <tovane/Utf8.h>

#include <boost/json/serialize.hpp>
#include <boost/url/parse.hpp>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include "Zarn/ZarnExports.h"
#include "platform/ZarnPlatform.h"
#include "src/SharedStoreThread.h"
#include "src/TovaneBridge.h"

namespace zarn {

namespace {

// Throws unless every number in `value` is finite and every text and key is UTF-8.
void checkWritable(const boost::json::value& value) {
  switch (value.kind()) {
    case boost::json::kind::double_:
      if (!std::isfinite(value.get_double()))
        throw std::invalid_argument("JSON cannot write a number that is not finite");
      return;
    case boost::json::kind::string:
      if (!tovane::isValidUtf8(value.get_string()))
        throw std::invalid_argument("JSON cannot write a text that is not UTF-8");
      return;
    case boost::json::kind::array:
      for (const auto& element : value.get_array()) checkWritable(element);
      return;
    case boost::json::kind::object:
      for (const auto& entry : value.get_object()) {
        if (!tovane::isValidUtf8(entry.key()))
          throw std::invalid_argument("JSON cannot write a key that is not UTF-8");
        checkWritable(entry.value());
      }
      return;
    default:
      return;
  }
}

// The suite name a caller passed: none for an absent or empty name. Throws for a value that
// is not a text.
std::optional<std::string> suiteName(const std::optional<boost::json::value>& groupId) {
  if (!groupId) return std::nullopt;
  if (!groupId->is_string()) throw std::invalid_argument("suite name is not a text");
  const auto& name = groupId->get_string();
  if (name.empty()) return std::nullopt;
  return std::string(name);
}

// The integer reading of a stored "lastUpdate": a text's reading, a number's integer part.
std::int64_t timeReading(const boost::json::value& value) {
  switch (value.kind()) {
    case boost::json::kind::string:
      return ZarnCrossPromoUtil::integerReading(value.get_string());
    case boost::json::kind::int64:
      return value.get_int64();
    case boost::json::kind::uint64: {
      const auto u = value.get_uint64();
      return u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                 ? std::numeric_limits<std::int64_t>::max()
                 : static_cast<std::int64_t>(u);
    }
    case boost::json::kind::double_: {
      const double d = std::trunc(value.get_double());
      if (std::isnan(d)) return 0;
      if (d >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
      if (d <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
      return static_cast<std::int64_t>(d);
    }
    default:
      throw std::invalid_argument("lastUpdate is neither text nor number");
  }
}

std::vector<std::string_view> splitAtCommas(std::string_view list) {
  std::vector<std::string_view> pieces;
  for (;;) {
    const auto comma = list.find(',');
    pieces.push_back(list.substr(0, comma));
    if (comma == std::string_view::npos) return pieces;
    list.remove_prefix(comma + 1);
  }
}

}  // namespace

void ZarnCrossPromoUtil::shareDataBetweenGames(
    std::int32_t gameId, const std::optional<boost::json::value>& groupId,
    const std::optional<boost::json::value>& allGamesData,
    const std::optional<boost::json::value>& crossGame) {
  try {
    const auto suite = suiteName(groupId);
    if (!suite) return;
    const std::string now = std::to_string(getCurrentTimeStampSeconds());
    if (!allGamesData || !crossGame) return;
    if (!allGamesData->is_string() || !crossGame->is_string()) return;
    boost::json::object entry;
    entry[sharedDataGameDataKey] = *allGamesData;
    entry[sharedDataTsKey] = now;
    entry[sharedDataCrossDataKey] = *crossGame;
    std::string key = std::string(kEntryKeyPrefix) + std::to_string(gameId);
    SharedStoreThread::instance().write(ZarnPlatform::currentShared(), *suite, std::move(key),
                                        std::move(entry));
  } catch (const std::exception&) {
    // Sharing is best effort: nothing is reported.
  }
}

boost::json::object ZarnCrossPromoUtil::sharedDataReply(std::optional<std::string_view> idList,
                                                        const SuiteValues& values) {
  boost::json::value allGames = "";
  boost::json::value crossGame = "";
  std::int64_t chosenId = 0;
  std::int64_t bestTime = 0;
  const auto pieces = idList ? splitAtCommas(*idList) : std::vector<std::string_view>{};
  for (std::size_t i = 0; i < pieces.size() && i < values.size(); ++i) {
    const auto& stored = values[i];
    if (!stored) continue;
    if (!stored->is_object()) throw std::invalid_argument("shared entry is not an object");
    const auto& entry = stored->get_object();
    const auto* games = entry.if_contains(sharedDataGameDataKey);
    const auto* time = entry.if_contains(sharedDataTsKey);
    const auto* cross = entry.if_contains(sharedDataCrossDataKey);
    if (!games || !time || !cross) continue;
    const std::int64_t seconds = timeReading(*time);
    if (seconds > bestTime) {
      bestTime = seconds;
      allGames = *games;
      crossGame = *cross;
      chosenId = integerReading(pieces[i]);
    }
  }
  return boost::json::object{{"allGamesData", std::move(allGames)},
                             {"crossGameProgress", std::move(crossGame)},
                             {"game_id", chosenId},
                             {"last_update", bestTime}};
}

void ZarnCrossPromoUtil::gettingSharedData(std::optional<std::string_view> idList,
                                           const std::optional<boost::json::value>& groupId) {
  std::optional<std::string> suite;
  try {
    suite = suiteName(groupId);
  } catch (const std::exception&) {
    return;
  }
  std::vector<std::string> keys;
  std::optional<std::string> list;
  if (idList) {
    list.emplace(*idList);
    for (std::string_view piece : splitAtCommas(*idList))
      keys.push_back(std::string(kEntryKeyPrefix) += piece);
  }
  // Without a suite no suite is read, and the reply is that of no entry.
  if (!suite) keys.clear();
  // The store answers on the main queue; the request is sent from there.
  SharedStoreThread::instance().read(
      ZarnPlatform::currentShared(), suite.value_or(""), std::move(keys),
      [list = std::move(list)](SuiteValues values) {
        std::string request;
        try {
          const auto params = JSONToString(boost::json::value(sharedDataReply(list, values)));
          request =
              JSONToString(boost::json::value(boost::json::object{{"route", "zarn"},
                                                                  {"action", "processSharedData"},
                                                                  {"controller", "adwall"},
                                                                  {"params", *params}}))
                  .value_or("");
        } catch (const std::exception&) {
          return;
        }
        TovaneBridge::sendDataToTovaneModule(std::move(request));
      });
}

std::int64_t ZarnCrossPromoUtil::getCurrentTimeStampSeconds() {
  return ZarnPlatform::current().nowSeconds();
}

std::optional<std::string> ZarnCrossPromoUtil::JSONToData(
    const std::optional<boost::json::value>& value) {
  if (!value) return std::nullopt;
  if (!value->is_object() && !value->is_array())
    throw std::invalid_argument("JSON text must hold an object or a list at the top");
  checkWritable(*value);
  std::string bytes = boost::json::serialize(*value);
  if (bytes.empty()) return std::nullopt;
  return bytes;
}

std::optional<std::string> ZarnCrossPromoUtil::JSONToString(
    const std::optional<boost::json::value>& value) {
  if (!value) return std::nullopt;
  return JSONToData(value).value_or(std::string());
}

bool ZarnCrossPromoUtil::isAppInstalled(std::string_view scheme) {
  std::string url(scheme);
  url += "://";
  if (!boost::urls::parse_uri(url)) return false;
  return ZarnPlatform::current().canOpenUrl(url);
}

std::int64_t ZarnCrossPromoUtil::integerReading(std::string_view text) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::int64_t result = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const int digit = text[i] - '0';
    if (negative) {
      if (result < (kMin + digit) / 10) return kMin;
      result = result * 10 - digit;
    } else {
      if (result > (kMax - digit) / 10) return kMax;
      result = result * 10 + digit;
    }
  }
  return result;
}

}  // namespace zarn
