#pragma once

// The kit as a host game sees it: the real engine started through ZarnFeatures against a
// loopback configuration server, a test platform in place of the device, a documents
// directory of its own and a recording callback object.
//
// The server holds a global configuration of three promoted games of client 7 (42, the game
// under test; 101 and 102, all in the suite "group.kolvari.games", URL schemes
// "lighthousekeeper", "harbortales" and "duneriders") and a local configuration of game 42
// that shows 101 and 102 in the placement "default" and 101 in "home". Tracking links point
// back at the server under "/track/".

#include <boost/json/object.hpp>
#include <memory>
#include <string>

#include "bridge/support/FakeZarnPlatform.h"
#include "bridge/support/RecordingCallback.h"
#include "support/ConfigServer.h"
#include "support/TempDir.h"

namespace zarn::test {

class KitRun {
 public:
  static constexpr const char* kSuite = "group.kolvari.games";

  // Serves the documents and installs the test platform; starts nothing.
  KitRun();
  // The same with `platform` as the test platform.
  explicit KitRun(std::shared_ptr<FakeZarnPlatform> platform);

  // ZarnFeatures::init with game 42, client 7, build 100, env "staging" and `callback`.
  void start(std::shared_ptr<ZarnCallbackHandler> callback);
  // start() with the recording callback, then waits for onInitialized.
  void startAndWaitForInitialized();

  FakeZarnPlatform& platform() { return *platform_; }
  RecordingCallback& callback() { return *callback_; }
  std::shared_ptr<RecordingCallback> callbackPointer() { return callback_; }
  TestHttpsServer& server() { return config_.server; }

  // The entry of game `gameId` in the placement of the `index`th call's featureMap.
  static boost::json::object entry(const boost::json::object& features,
                                   const std::string& placement, std::int64_t gameId);

 private:
  TempDir documents_;
  ConfigServer config_;
  std::shared_ptr<FakeZarnPlatform> platform_;
  std::shared_ptr<RecordingCallback> callback_ = std::make_shared<RecordingCallback>();
};

}  // namespace zarn::test
