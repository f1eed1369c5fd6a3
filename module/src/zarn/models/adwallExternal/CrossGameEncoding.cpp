#include "src/zarn/models/adwallExternal/CrossGameEncoding.h"

#include <tovane/Utf8.h>

#include <algorithm>
#include <charconv>
#include <utility>
#include <vector>

#include "src/zarn/ZarnUtils.h"

namespace zarn {
namespace {

// Splits at every `separator`, keeping empty fields ("a~" gives "a" and "").
std::vector<std::string_view> splitKeepingEmpty(std::string_view text, char separator) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = text.find(separator, start);
    if (at == std::string_view::npos) {
      fields.push_back(text.substr(start));
      return fields;
    }
    fields.push_back(text.substr(start, at - start));
    start = at + 1;
  }
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Every "%" followed by two hexadecimal digits becomes that byte; everything else, "+" and a
// lone "%" included, stands for itself.
std::string percentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hexValue(text[i + 1]);
      const int low = hexValue(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

// A signed decimal that fits in 64 bits, or 0 for anything else.
std::int64_t integerOrZero(std::string_view text) {
  std::int64_t value = 0;
  const auto* end = text.data() + text.size();
  const auto [ptr, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc{} || ptr != end) return 0;
  return value;
}

}  // namespace

std::string CrossGameEncoding::encodeProgress(const ProgressMap& progress) {
  // std::string_view compares as unsigned bytes: the order of the characters' codes.
  std::vector<std::pair<std::string_view, const AdwallExternalProgressData*>> entries;
  entries.reserve(progress.size());
  std::size_t length = 0;
  for (const auto& [key, entry] : progress) {
    if (!entry) continue;
    entries.emplace_back(key, &*entry);
    length += entry->id.size() + 24;
    if (entry->params) {
      for (const auto& param : *entry->params) length += param.size() + 1;
    }
  }
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string text;
  text.reserve(length);
  for (const auto& [key, entry] : entries) {
    text += entry->id;
    text += '~';
    text += std::to_string(entry->status);
    if (!entry->params) {
      text += '~';
    } else {
      for (const auto& param : *entry->params) {
        text += '~';
        text += param;
      }
    }
    text += '^';
  }
  return ZarnUtils::sanitizeStringForRest(text);
}

CrossGameEncoding::ProgressMap CrossGameEncoding::decodeProgress(
    std::optional<std::string_view> text) {
  ProgressMap progress;
  if (!text || text->empty()) return progress;
  std::string decoded = percentDecode(*text);
  if (!tovane::isValidUtf8(decoded)) decoded.assign(text->data(), text->size());
  const auto pieces = splitKeepingEmpty(decoded, '^');
  // A bad record fails the whole text: find it before building any entry, so a huge text
  // with one bad record at its end costs no allocations per entry.
  for (const auto piece : pieces) {
    if (!piece.empty() && piece.find('~') == std::string_view::npos) {
      throw ProgressDecodeError("Progress record without \"~\"");
    }
  }
  for (const auto piece : pieces) {
    if (piece.empty()) continue;
    const auto fields = splitKeepingEmpty(piece, '~');
    AdwallExternalProgressData entry;
    entry.id = std::string(fields[0]);
    entry.status = integerOrZero(fields[1]);
    entry.params = std::vector<std::string>(fields.begin() + 2, fields.end());
    std::string key = entry.id;
    progress.insert_or_assign(std::move(key),
                              std::optional<AdwallExternalProgressData>(std::move(entry)));
  }
  return progress;
}

std::string CrossGameEncoding::encodeAllGames(const AllGamesMap& games) {
  std::string text;
  for (const auto& [key, fields] : games) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (i > 0) text += ':';
      if (fields[i]) text += *fields[i];
    }
    text += '_';
  }
  return text;
}

std::optional<CrossGameEncoding::Candidate> CrossGameEncoding::readAllGames(std::string_view text,
                                                                            AllGamesMap& games) {
  std::optional<Candidate> candidate;
  for (const auto record : splitKeepingEmpty(text, '_')) {
    if (record.empty()) continue;
    ZarnUtils::printLog("_setAllGamesData: Data array is not blank");
    const auto fields = splitKeepingEmpty(record, ':');
    if (fields.size() < 2) continue;
    ZarnUtils::printLog("_setAllGamesData: Game data array is not blank");
    if (fields[1] == "v1") {
      ZarnUtils::printLog("_setAllGamesData: Game data vesion matches");
      if (fields.size() >= 6) {
        ZarnUtils::printLog("_setAllGamesData: Game data has sufficient fields");
        const std::int64_t firstStart = integerOrZero(fields[3]);
        if (!candidate || firstStart < candidate->firstStart) {
          ZarnUtils::printLog("_setAllGamesData: Candidate for oldest ad id found");
          candidate = Candidate{std::string(fields[5]), firstStart};
        }
      }
    }
    std::vector<std::optional<std::string>> stored(fields.begin(), fields.end());
    games.insert_or_assign(std::string(fields[0]), std::move(stored));
  }
  return candidate;
}

}  // namespace zarn
