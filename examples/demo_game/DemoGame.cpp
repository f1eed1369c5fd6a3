/*
 * Runs a script of commands, one per line, against the kit. runLine checks the words, makes the
 * matching ZarnFeatures call and then lets settle drain the main queue on this thread, which is
 * where the callbacks run. A bad line or a missing answer sets failed_ but does not stop the
 * script; it shows up as the result 1 of run.
 */
#include "DemoGame.h"

#include <Zarn/ZarnFeatures.h>
#include <tovane/MainQueue.h>

#include <sstream>
#include <thread>
#include <utility>

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds kFrame{5};

}  // namespace

// Members are initialised in declaration order, so settings_ must be declared before name_, which
// reads it.
DemoGame::DemoGame(Settings settings, std::ostream& out)
    : settings_(std::move(settings)), out_(out), name_("game " + std::to_string(settings_.gameId)) {
  tovane::MainQueue::setMode(tovane::MainQueue::Mode::drainedByHost);
  callbacks_ = std::make_shared<DemoCallbacks>(name_, out_, settings_.recordsFile);
}

int DemoGame::run(std::istream& in) {
  std::string line;
  while (std::getline(in, line))
    if (!runLine(line)) break;
  return failed_ ? 1 : 0;
}

bool DemoGame::runLine(const std::string& line) {
  std::istringstream words(line);
  std::string command;
  if (!(words >> command)) return true;
  if (command.front() == '#') {
    out_ << line << std::endl;
    return true;
  }
  std::string placement;
  std::int32_t id = 0;
  const bool placed = command == "view" || command == "click" || command == "claim";
  if (placed && !(words >> placement >> id)) {
    out_ << name_ << ": \"" << line << "\" needs a placement and a game id" << std::endl;
    failed_ = true;
    return true;
  }
  std::string extra;
  // "view default 101x" reads the id 101 and leaves "x" in the stream, which is caught here.
  if (words >> extra) {
    out_ << name_ << ": \"" << line << "\" has more words than the command takes" << std::endl;
    failed_ = true;
    return true;
  }

  if (command == "start") {
    out_ << name_ << "> start (client " << settings_.clientId << ", build " << settings_.build
         << ", env " << settings_.env << ")" << std::endl;
    zarn::ZarnFeatures::init(settings_.gameId, settings_.clientId, settings_.build, settings_.env,
                             callbacks_);
    settle(Awaited::initialized);
  } else if (placed) {
    out_ << name_ << "> " << command << " game " << id << " at placement \"" << placement << "\""
         << std::endl;
    if (command == "view") zarn::ZarnFeatures::viewHandle(id, placement);
    if (command == "click") zarn::ZarnFeatures::clickHandle(id, placement);
    if (command == "claim") zarn::ZarnFeatures::updateClaimed(id, placement);
    settle(Awaited::dataLoaded);
  } else if (command == "pause") {
    out_ << name_ << "> pause" << std::endl;
    zarn::ZarnFeatures::onAppPause();
    settle(Awaited::nothing);
  } else if (command == "resume") {
    out_ << name_ << "> resume" << std::endl;
    zarn::ZarnFeatures::onAppResume();
    settle(Awaited::dataLoaded);
  } else if (command == "quit") {
    out_ << name_ << "> quit" << std::endl;
    settle(Awaited::nothing);
    return false;
  } else {
    out_ << name_ << ": unknown command \"" << command << "\"" << std::endl;
    failed_ = true;
  }
  return true;
}

void DemoGame::settle(Awaited awaited) {
  auto& queue = tovane::MainQueue::instance();
  // The counts are taken before the first drain; since callbacks run while the queue is drained,
  // no answer can slip in ahead of them.
  const std::size_t initialized = callbacks_->initializedCount();
  const std::size_t loaded = callbacks_->dataLoadedCount();
  auto arrived = [&] {
    switch (awaited) {
      case Awaited::initialized:
        return callbacks_->initializedCount() > initialized;
      case Awaited::dataLoaded:
        return callbacks_->dataLoadedCount() > loaded;
      case Awaited::nothing:
        break;
    }
    return true;
  };

  const auto deadline = Clock::now() + settings_.answerTimeout;
  auto lastWork = Clock::now();
  // Already true for Awaited::nothing, which leaves just the quiet wait.
  bool answered = arrived();
  for (;;) {
    // Taken before the drain, so after a pass that did work the quiet time starts afresh. With a
    // quietTime of 50 ms and the last work at 120 ms, an answered wait ends on the first pass that
    // starts at 170 ms or later and finds nothing to drain.
    const auto now = Clock::now();
    if (queue.drain() > 0) lastWork = Clock::now();
    answered = answered || arrived();
    if (answered && now - lastWork >= settings_.quietTime) return;
    // Tested after the drain, so an answer drained in a late pass still counts; once answered, the
    // deadline no longer applies and further work can prolong the wait.
    if (!answered && now >= deadline) {
      out_ << name_ << ": no answer from the kit within " << settings_.answerTimeout.count()
           << " ms" << std::endl;
      failed_ = true;
      return;
    }
    std::this_thread::sleep_for(kFrame);
  }
}
