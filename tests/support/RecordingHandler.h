#pragma once

// An action handler that records each operation it is asked for, as text such as
// "h1 onGameViewed(home,7)". Its asynchronous operations complete at once.

#include <memory>
#include <string>
#include <vector>

#include "src/zarn/models/adwall/AdwallActionHandler.h"

namespace zarn::test {

class RecordingHandler : public AdwallActionHandler {
 public:
  // One log shared by every handler of a test; `name` prefixes this handler's entries.
  RecordingHandler(std::string name, std::shared_ptr<std::vector<std::string>> log)
      : name_(std::move(name)), log_(std::move(log)) {}

  tovane::Task<> load(const boost::json::object&) override { co_return record("load"); }
  tovane::Task<> onConfigLoaded() override { co_return record("onConfigLoaded"); }
  tovane::Task<> showAdwall() override { co_return record("showAdwall"); }
  void onGameViewed(const std::string& placement, std::int64_t id) override {
    record("onGameViewed(" + placement + "," + std::to_string(id) + ")");
  }
  void onGameClicked(const std::string& placement, std::int64_t id) override {
    record("onGameClicked(" + placement + "," + std::to_string(id) + ")");
  }
  tovane::Task<> acknowledgeClaim(std::string placement, std::int64_t id) override {
    co_return record("acknowledgeClaim(" + placement + "," + std::to_string(id) + ")");
  }
  tovane::Task<> processSharedData(std::optional<std::string> params) override {
    co_return record("processSharedData(" + params.value_or("null") + ")");
  }
  tovane::Task<> onAppPause() override { co_return record("onAppPause"); }
  tovane::Task<> onAppResume() override { co_return record("onAppResume"); }

 private:
  void record(const std::string& what) { log_->push_back(name_ + " " + what); }

  std::string name_;
  std::shared_ptr<std::vector<std::string>> log_;
};

}  // namespace zarn::test
