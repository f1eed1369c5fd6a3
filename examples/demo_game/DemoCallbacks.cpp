/*
 * Prints what each kit callback delivers and, when a records file is given, appends one compact
 * line for it. The two Features callbacks share showFeatures, which builds the printed table and
 * the record line in one pass; onComplete writes both itself. The Features callbacks also raise
 * counters, which DemoGame::settle compares to learn that an answer has come.
 */
#include "DemoCallbacks.h"

#include <boost/json/serialize.hpp>
#include <iomanip>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace {

// A record's value as plain text: a JSON text without its quotes, anything else as JSON;
// "-" when unset.
std::string plain(const std::optional<boost::json::value>& value) {
  if (!value) return "-";
  // The text "5" and the number 5 therefore print alike.
  if (value->is_string()) return std::string(value->get_string());
  return boost::json::serialize(*value);
}

std::string statusWords(const std::optional<boost::json::value>& status) {
  static constexpr const char* kNames[] = {"not started", "started", "completed", "claimed",
                                           "completed before start"};
  // The range test guards the index into kNames. An integer 2 gives "completed (2)"; an integer 7
  // or the text "2" falls through to "status 7" or "status 2".
  if (status && status->is_int64() && status->get_int64() >= 0 && status->get_int64() <= 4)
    return std::string(kNames[status->get_int64()]) + " (" + plain(status) + ")";
  return "status " + plain(status);
}

}  // namespace

DemoCallbacks::DemoCallbacks(std::string name, std::ostream& out,
                             std::optional<std::string> records)
    : name_(std::move(name)), out_(out) {
  if (records) {
    records_.emplace(*records, std::ios::app);
    if (!*records_) throw std::runtime_error("cannot open the records file " + *records);
  }
}

void DemoCallbacks::onInitialized(std::shared_ptr<zarn::ZarnFeaturesData> data) {
  ++initialized_;
  showFeatures("onInitialized", *data);
}

void DemoCallbacks::onDataLoaded(std::shared_ptr<zarn::ZarnFeaturesData> data) {
  ++dataLoaded_;
  showFeatures("onDataLoaded", *data);
}

void DemoCallbacks::onComplete(std::shared_ptr<zarn::ZarnCompletionData> data) {
  out_ << name_ << ": onComplete: the quest for game " << plain(data->gameId())
       << " at placement \"" << plain(data->placement()) << "\" is completed; its reward can be"
       << " claimed" << std::endl;
  record("onComplete gameId=" + plain(data->gameId()) + " placement=" + plain(data->placement()));
}

void DemoCallbacks::showFeatures(const char* callback, const zarn::ZarnFeaturesData& data) {
  out_ << name_ << ": " << callback << ": cross-promotion id " << plain(data.xpromoId())
       << std::endl;
  std::string line = std::string(callback) + " xpromoId=" + plain(data.xpromoId());
  auto map = data.featureMap();
  // Unset and empty maps look the same here, and the record line then holds only the id.
  if (!map || map->empty()) out_ << "  (the ad wall is empty)" << std::endl;
  for (const auto& [placement, games] : map.value_or(zarn::ZarnFeatureMap{})) {
    out_ << "  placement \"" << placement << "\"" << std::endl;
    // std::left stays set on the stream for the rows below, while setw covers just the next item
    // and has to be repeated.
    out_ << "    " << std::left << std::setw(6) << "game" << std::setw(28) << "status"
         << "text" << std::endl;
    line += " " + placement + "=";
    bool first = true;
    for (const auto& game : games) {
      out_ << "    " << std::setw(6) << plain(game->gh()) << std::setw(28)
           << statusWords(game->status()) << plain(game->d()) << ": " << plain(game->re())
           << std::endl;
      // Games 101 and 102 under default, with statuses 1 and 0, add " default=101:1,102:0" to the
      // line.
      line += (first ? "" : ",") + plain(game->gh()) + ":" + plain(game->status());
      first = false;
    }
  }
  record(line);
}

void DemoCallbacks::record(const std::string& line) {
  // std::endl flushes, so a script can read the line while the game still runs.
  if (records_) *records_ << name_ << ": " << line << std::endl;
}
