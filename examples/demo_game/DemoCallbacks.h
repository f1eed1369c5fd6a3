#pragma once

#include <Zarn/ZarnCallbackHandler.h>

#include <cstddef>
#include <fstream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

// The demo game's callback object: prints in plain words what each callback receives (the
// ad wall as a small table per placement) and counts the callbacks, so the game can wait
// for the answer to each of its steps.
//
// With a records file, it also appends one line per callback in a fixed, compact form that
// scripts can check, after the game's name ("game 42: onComplete gameId=101 ..."):
//   onInitialized xpromoId=<id> <placement>=<game>:<status>,... ...
//   onDataLoaded  (the same form)
//   onComplete gameId=<game> placement=<placement>
// Every call happens on the thread that drains the main queue (the game's own thread).
class DemoCallbacks : public zarn::ZarnCallbackHandler {
 public:
  // `name` prefixes every printed line ("game 42"). `records`, when given, is the file the
  // compact lines are appended to; it is opened here.
  DemoCallbacks(std::string name, std::ostream& out, std::optional<std::string> records);

  void onInitialized(std::shared_ptr<zarn::ZarnFeaturesData> data) override;
  void onDataLoaded(std::shared_ptr<zarn::ZarnFeaturesData> data) override;
  void onComplete(std::shared_ptr<zarn::ZarnCompletionData> data) override;

  // How many onInitialized and onDataLoaded calls have arrived so far.
  std::size_t initializedCount() const { return initialized_; }
  std::size_t dataLoadedCount() const { return dataLoaded_; }

 private:
  void showFeatures(const char* callback, const zarn::ZarnFeaturesData& data);
  void record(const std::string& line);

  std::string name_;
  std::ostream& out_;
  std::optional<std::ofstream> records_;
  std::size_t initialized_ = 0;
  std::size_t dataLoaded_ = 0;
};
