#pragma once

// Makes every engine that the bridge starts (TovaneBridge::init) run a stand-in entry point
// in place of the App library: it records each request that reaches it on the message
// channel, and lets a test make Native calls to the bridge from that engine. Engines are
// numbered from 0 in the order the bridge starts them.

#include <tovane/Engine.h>

#include <boost/json/value.hpp>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zarn::test {

class StandInEngines {
 public:
  // How the bridge answered a Native call.
  struct Answer {
    enum class Kind { success, error, notImplemented } kind = Kind::notImplemented;
    boost::json::value value;  // the success value
  };

  // Installs the stand-in for every engine the bridge starts from now on.
  StandInEngines();
  // Restores the bridge's default engines.
  ~StandInEngines();
  StandInEngines(const StandInEngines&) = delete;
  StandInEngines& operator=(const StandInEngines&) = delete;

  // How many stand-in engines have run their entry point.
  std::size_t started() const;
  // Waits until at least `count` have.
  bool waitForStarted(std::size_t count,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  // The request texts engine `engine` has received, in order of arrival.
  std::vector<std::string> requests(std::size_t engine) const;
  // Waits until engine `engine` has received at least `count` requests.
  bool waitForRequests(std::size_t engine, std::size_t count,
                       std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

  // Calls the bridge from engine `engine` on the method channel with `method` and
  // `arguments`, and waits for the answer.
  Answer call(std::size_t engine, const std::string& method, boost::json::value arguments);

  // What engine 0's loop saw, in order: "request:<action>" for each request (its "action",
  // or the whole text when it has none) and "answer:<inner method>" for each answer to
  // call().
  std::vector<std::string> loopEvents() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace zarn::test
