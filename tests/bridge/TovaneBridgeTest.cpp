#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <barrier>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bridge/support/FakeZarnPlatform.h"
#include "bridge/support/StandInEngines.h"
#include "src/TovaneBridge.h"

extern char** environ;

namespace zarn::test {
namespace {

// The platform is installed before each test and removed after it, so that log lines land in the
// fake one.
class TovaneBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override { ZarnPlatform::setCurrent(platform); }
  void TearDown() override { ZarnPlatform::setCurrent(nullptr); }

  std::shared_ptr<FakeZarnPlatform> platform = std::make_shared<FakeZarnPlatform>();
  StandInEngines engines;
};

// A request sent too early is not queued: once the bridge has started, the engine receives "later"
// alone.
TEST_F(TovaneBridgeTest, RequestBeforeTheChannelsExistIsLoggedAndLost) {
  TovaneBridge::sendDataToTovaneModule(R"({"action":"early"})");
  EXPECT_EQ(platform->logLines(),
            std::vector<std::string>{
                R"(Channels not yet initialized. Message not sent. - {"action":"early"})"});
  // Without an engine the channels cannot be built: the call returns false and logs why.
  EXPECT_FALSE(TovaneBridge::initializeChannels());
  EXPECT_TRUE(platform->logged(
      "Channels being initialized before TovaneEngine, ensure TovaneBridge.initialize is called "
      "first"));
  TovaneBridge::init();
  TovaneBridge::sendDataToTovaneModule("later");
  ASSERT_TRUE(engines.waitForRequests(0, 1));
  EXPECT_EQ(engines.requests(0), std::vector<std::string>{"later"});
}

TEST_F(TovaneBridgeTest, RequestsFromOneThreadArriveInOrderAndEmptyTextsPass) {
  TovaneBridge::init();
  // The empty text counts as a request of its own. Were it dropped, only three would arrive and
  // the wait for four would fail.
  const std::vector<std::string> sent{"one", "", "three", "{\"x\":1}"};
  for (const auto& text : sent) TovaneBridge::sendDataToTovaneModule(text);
  ASSERT_TRUE(engines.waitForRequests(0, sent.size()));
  EXPECT_EQ(engines.requests(0), sent);
}

TEST_F(TovaneBridgeTest, LaterStartsRunFurtherEnginesWhileTheChannelsStayOnTheFirst) {
  TovaneBridge::init();
  auto bridge = TovaneBridge::instance();
  ASSERT_TRUE(bridge);
  const auto first = bridge->tovaneEngine();
  const auto channel = bridge->messageChannel();
  const auto controller = bridge->tovaneViewController();
  EXPECT_TRUE(bridge->channelsInitialized());
  EXPECT_FALSE(bridge->shouldShowTovaneActivity());

  TovaneBridge::init();
  EXPECT_EQ(TovaneBridge::instance(), bridge);
  // The bridge now holds the newest engine, while its view controller and channels still belong to
  // the first.
  EXPECT_NE(bridge->tovaneEngine(), first);
  EXPECT_EQ(bridge->messageChannel(), channel);
  EXPECT_EQ(&bridge->tovaneViewController()->engine(), first.get());
  EXPECT_EQ(bridge->tovaneViewController(), controller);
  // Calling it again once the channels exist reports success.
  EXPECT_TRUE(TovaneBridge::initializeChannels());

  TovaneBridge::sendDataToTovaneModule("after the second start");
  ASSERT_TRUE(engines.waitForRequests(0, 1));
  EXPECT_TRUE(engines.waitForStarted(2));
  EXPECT_EQ(engines.started(), 2u);
  // Exactly one engine gets the request: it is on engine 0, and the list of engine 1 stays empty.
  EXPECT_EQ(engines.requests(0), std::vector<std::string>{"after the second start"});
  EXPECT_TRUE(engines.requests(1).empty());
  // The second engine's calls reach no handler of the bridge.
  EXPECT_EQ(engines.call(1, "adwall", boost::json::object{{"method", "getAdvertiserId"}}).kind,
            StandInEngines::Answer::Kind::notImplemented);
  EXPECT_EQ(engines.call(0, "adwall", boost::json::object{{"method", "getAdvertiserId"}}).kind,
            StandInEngines::Answer::Kind::success);
}

// The view controllers and channels that one thread saw in place, each once, in order.
struct SeenObjects {
  std::vector<std::shared_ptr<tovane::ViewController>> controllers;
  std::vector<std::shared_ptr<tovane::MethodChannel>> methods;
  std::vector<std::shared_ptr<tovane::StringMessageChannel>> messages;

  void look() {
    auto bridge = TovaneBridge::instance();
    // The watcher may look before any thread has put a bridge in place.
    if (!bridge) return;
    note(controllers, bridge->tovaneViewController());
    note(methods, bridge->methodChannel());
    note(messages, bridge->messageChannel());
  }
  template <class T>
  static void note(std::vector<std::shared_ptr<T>>& seen, std::shared_ptr<T> object) {
    // Compares with the last object only, so one that comes back after another is listed again;
    // the sets in the test remove such repeats.
    if (object && (seen.empty() || seen.back() != object)) seen.push_back(std::move(object));
  }
};

// Run by ThreadsStartingAtOnceBuildOneSetOfChannels, once per process: eight threads call
// `init` at the same moment while a ninth watches what the bridge holds. Only one view
// controller and one pair of channels may ever be seen; each call still starts an engine.
TEST_F(TovaneBridgeTest, ChildEightThreadsStartAtOnce) {
  constexpr std::size_t kThreads = 8;
  // Counts the eight starters and the watcher, so none goes on before the rest are ready.
  std::barrier start(kThreads + 1);
  std::atomic<std::size_t> finished{0};
  // Each thread writes to its own slot, which needs no lock; the slots are read only after the
  // joins.
  std::vector<SeenObjects> seen(kThreads + 1);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      TovaneBridge::init();
      seen[i].look();
      ++finished;
    });
  }
  threads.emplace_back([&] {
    start.arrive_and_wait();
    while (finished.load() < kThreads) seen[kThreads].look();
    // One more look after the last start has finished, so the final state is seen even if the loop
    // never ran.
    seen[kThreads].look();
  });
  for (auto& thread : threads) thread.join();
  // Merges the sightings of the nine threads by address. A second build seen by just one of them
  // makes a set larger than one.
  std::set<const void*> controllers, methods, messages;
  for (const SeenObjects& one : seen) {
    for (const auto& c : one.controllers) controllers.insert(c.get());
    for (const auto& m : one.methods) methods.insert(m.get());
    for (const auto& m : one.messages) messages.insert(m.get());
  }
  EXPECT_EQ(controllers.size(), 1u);
  EXPECT_EQ(methods.size(), 1u);
  EXPECT_EQ(messages.size(), 1u);
  EXPECT_TRUE(engines.waitForStarted(kThreads));
  EXPECT_EQ(engines.started(), kThreads);
}

// The race of the starts is run afresh in each of many processes, a few at a time; the
// build it guards is a short moment, so a single run would often miss a second build.
TEST(TovaneBridgeStartTest, ThreadsStartingAtOnceBuildOneSetOfChannels) {
  constexpr int kProcesses = 48;
  constexpr int kAtOnce = 8;
  // The program starts itself again, with a filter that picks the racing test alone.
  std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
  std::string filter = "--gtest_filter=TovaneBridgeTest.ChildEightThreadsStartAtOnce";
  int failed = 0;
  // 48 processes in groups of eight make six rounds; each group is waited for before the next
  // begins.
  for (int begun = 0; begun < kProcesses; begun += kAtOnce) {
    std::vector<pid_t> children;
    for (int i = 0; i < kAtOnce; ++i) {
      char* argv[] = {program.data(), filter.data(), nullptr};
      pid_t pid = 0;
      ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ), 0);
      children.push_back(pid);
    }
    for (pid_t pid : children) {
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      // A child ended by a signal, such as a crash in the race, counts as failed just like one
      // with a non-zero exit code.
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failed;
    }
  }
  EXPECT_EQ(failed, 0) << "of " << kProcesses << " processes";
}

}  // namespace
}  // namespace zarn::test
