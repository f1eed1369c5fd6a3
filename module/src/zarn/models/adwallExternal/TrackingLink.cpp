#include "src/zarn/models/adwallExternal/TrackingLink.h"

#include <tovane/Utf8.h>

#include <stdexcept>
#include <utility>

namespace zarn {
namespace {

constexpr std::string_view kPlaceholder = "attrparam";

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One turn: every `placeholder` of `link` replaced by `value`, built into `out` in a single
// scan. False, with `link` unchanged, once the result would exceed `limit`: every later hit
// only adds to the result when `value` is the longer, so what is built so far plus the rest
// of the link is a lower bound of the result.
bool replaceAll(std::string& link, std::string_view placeholder, std::string_view value,
                std::size_t limit, std::string& out) {
  std::size_t hit = link.find(placeholder);
  if (hit == std::string::npos) return true;
  const bool grows = value.size() > placeholder.size();
  out.clear();
  std::size_t at = 0;
  for (; hit != std::string::npos; hit = link.find(placeholder, at)) {
    const std::size_t rest = link.size() - hit - placeholder.size();
    if (grows && out.size() + (hit - at) + value.size() + rest > limit) return false;
    out.append(link, at, hit - at);
    out.append(value);
    at = hit + placeholder.size();
  }
  out.append(link, at, std::string::npos);
  link.swap(out);
  return true;
}

}  // namespace

std::string TrackingLink::decode(std::string_view stored) {
  std::string out;
  out.reserve(stored.size());
  for (std::size_t i = 0; i < stored.size(); ++i) {
    const char c = stored[i];
    if (static_cast<unsigned char>(c) > 0x7F)
      throw std::invalid_argument("link holds a character outside ASCII");
    if (c != '%') {
      out.push_back(c);
      continue;
    }
    const int high = i + 2 < stored.size() ? hexDigit(stored[i + 1]) : -1;
    const int low = i + 2 < stored.size() ? hexDigit(stored[i + 2]) : -1;
    if (high < 0 || low < 0) throw std::invalid_argument("link holds a bad percent escape");
    out.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  if (!tovane::isValidUtf8(out)) throw std::invalid_argument("link escapes are not UTF-8");
  return out;
}

std::optional<std::string> TrackingLink::fill(std::string link,
                                              const std::vector<std::string>& attribution) {
  if (link.size() > kMaxBytes) return std::nullopt;
  std::string scratch;
  std::string placeholder(kPlaceholder);
  for (std::size_t n = 1; n <= attribution.size(); ++n) {
    placeholder.resize(kPlaceholder.size());
    placeholder += std::to_string(n);
    if (!replaceAll(link, placeholder, attribution[n - 1], kMaxBytes, scratch)) return std::nullopt;
  }
  return link;
}

}  // namespace zarn
