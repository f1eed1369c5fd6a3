#include "src/zarn/ZarnUtils.h"

#include <sys/random.h>
#include <tovane/Console.h>
#include <tovane/Http.h>
#include <tovane/Utf8.h>

#include <chrono>
#include <stdexcept>

#include "src/zarn/ZarnChannelProvider.h"
#include "src/zarn/ZarnConstants.h"

namespace zarn {

void ZarnUtils::printLog(std::string_view text) {
  if (ZarnConstants::environment() != "staging") return;
  std::string line(kLogPrefix);
  line.append(text);
  tovane::print(line);
}

tovane::Task<> ZarnUtils::callHttp(std::string url,
                                   std::function<void(const std::string&)> onDone) {
  try {
    tovane::HttpResponse response = co_await tovane::httpGet(std::move(url));
    if (!tovane::isValidUtf8(response.body)) co_return;
    onDone(response.body);
  } catch (...) {
    // Failed fetches are silent; the caller tries again at its next occasion.
  }
}

std::int64_t ZarnUtils::timestampFromMicros(std::int64_t micros) {
  return micros / 1000 / 1000;
}

std::int64_t ZarnUtils::getCurrentTimestamp() {
  auto now = std::chrono::system_clock::now().time_since_epoch();
  return timestampFromMicros(std::chrono::duration_cast<std::chrono::microseconds>(now).count());
}

std::string ZarnUtils::uuidV4FromBytes(std::array<std::uint8_t, 16> bytes) {
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(kHex[bytes[i] >> 4]);
    out.push_back(kHex[bytes[i] & 0x0F]);
  }
  return out;
}

std::string ZarnUtils::generateUUIDV4() {
  std::array<std::uint8_t, 16> bytes{};
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    ssize_t n = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("no system random source");
    }
    filled += static_cast<std::size_t>(n);
  }
  return uuidV4FromBytes(bytes);
}

bool ZarnUtils::isValidAdvertiserId(std::string_view candidate, std::int64_t clientId) {
  if (clientId != 0 && clientId != 1 && clientId != 2) return false;
  if (candidate == "00000000-0000-0000-0000-000000000000" || candidate.size() != 36) return false;
  int hyphens = 0;
  int alnum = 0;
  for (char c : candidate) {
    if (c == '-') {
      ++hyphens;
    } else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      ++alnum;
    }
  }
  return hyphens == 4 && alnum == 32;
}

std::string ZarnUtils::sanitizeStringForRest(std::string_view text) {
  static constexpr std::string_view kPasses[] = {"%!&',;=#@", "$()*+:=/?[]"};
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out(text);
  for (auto pass : kPasses) {
    for (char target : pass) {
      if (out.find(target) == std::string::npos) continue;
      std::string next;
      next.reserve(out.size() + 8);
      for (char c : out) {
        if (c == target) {
          auto u = static_cast<unsigned char>(c);
          next.push_back('%');
          next.push_back(kHex[u >> 4]);
          next.push_back(kHex[u & 0x0F]);
        } else {
          next.push_back(c);
        }
      }
      out = std::move(next);
    }
  }
  return out;
}

tovane::Task<boost::json::value> ZarnUtils::makePlatformCall(boost::json::object argument) {
  co_return co_await ZarnChannelProvider::instance().makePlatformCall(std::move(argument));
}

}  // namespace zarn
