/*
 * Sends request texts through a real engine and checks which calls the router makes on its
 * handlers, what it answers and what it drops. The fixture installs a factory whose handlers,
 * named h1, h2 and so on, record their calls in one shared log. A test installs that factory
 * before the first "initialize", sends its messages and then reads the log through `handled`,
 * which lets the engine settle first. The later tests cover requests sent before the engine runs,
 * the environment chosen by "initialize", calls made without `Zarn::init`, and lifecycle changes.
 */
#include <gtest/gtest.h>
#include <tovane/Console.h>

#include <algorithm>
#include <cstdlib>

#include "src/supplemental/TovaneActivityAware.h"
#include "src/zarn/Zarn.h"
#include "src/zarn/ZarnConstants.h"
#include "src/zarn/controllers/AdwallController.h"
#include "supplemental/channels.h"
#include "support/EngineHarness.h"
#include "support/RecordingHandler.h"

namespace zarn::test {
namespace {

// The environment "prod" matters to the routing table below, which expects an empty console after
// each case.
constexpr const char* kInit =
    R"({"route":"zarn","controller":"adwall","action":"initialize","env":"prod",)"
    R"("initAdwall":{"gameId":1,"clientId":0,"build":3}})";

// Takes bare JSON members without braces and pastes them in unchecked, so a case can also pass
// broken values or bytes that are not UTF-8.
std::string req(const std::string& actionAndKeys) {
  return R"({"route":"zarn","controller":"adwall",)" + actionAndKeys + "}";
}

// Points the configuration host where nothing listens, so the ad-wall factory's requests
// fail at once.
struct NoConfigServer {
  // The variable belongs to the whole process and stays set after the fixture is gone; the last
  // argument makes it replace a value already there.
  NoConfigServer() { ::setenv("ZARN_CONFIG_HOST", "127.0.0.1:1", 1); }
};

// A real engine whose router makes handlers that record what reaches them.
class RouterFixture : NoConfigServer {
 public:
  // The base class is constructed before the members, so the host variable is set before `harness`
  // brings up the engine.
  explicit RouterFixture(EngineHarness::Options options = {}) : harness(std::move(options)) {}

  // Must run before the "initialize" whose handler is to be recorded. The factory keeps `this`, so
  // the fixture has to be alive whenever a handler is made.
  void recordHandlers() {
    harness.sync([this] {
      AdwallController::instance().setHandlerFactory([this] {
        return std::make_shared<RecordingHandler>("h" + std::to_string(++handlers), log);
      });
    });
  }

  // What the router asked of its handlers; `load` and `onConfigLoaded` come from the
  // ad-wall factory and are left out.
  std::vector<std::string> handled() {
    // Settling first lets requests already sent reach their handlers; the copy is then made inside
    // `sync`, like the other access to engine state here.
    harness.settle();
    std::vector<std::string> copy;
    harness.sync([&] {
      for (const auto& entry : *log) {
        // Entries have the form "h1 load", and the leading space makes the whole method name
        // count.
        if (entry.ends_with(" load") || entry.ends_with(" onConfigLoaded")) continue;
        copy.push_back(entry);
      }
    });
    return copy;
  }

  EngineHarness harness;
  // Handed to each handler the factory makes, so calls on h1 and h2 stand in one list in the order
  // they were recorded.
  std::shared_ptr<std::vector<std::string>> log = std::make_shared<std::vector<std::string>>();
  // Raised before use, so the first handler is h1.
  int handlers = 0;
};

// Gives balanced brackets, for example [[]] for 2. Placed in a request object, they add one level:
// 999 makes 1000 levels in all.
std::string nested(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

// An empty optional among the messages is a null message, which differs from an empty text.
// `expected` lists the recorded calls in order, and an empty list means that everything was
// dropped.
struct RouteCase {
  const char* name;
  std::vector<std::optional<std::string>> messages;
  std::vector<std::string> expected;
};

TEST(RouterTest, RoutesEachRequestOrDropsIt) {
  // An id must be written as an integer: 7.0 and 1e1 are dropped although their values are whole,
  // and so is 18446744073709551615, which exceeds the signed 64-bit range. A null "source" passes,
  // but a "source" or "placement" of another type drops the request, except for a claim, which
  // ignores "source".
  const std::vector<RouteCase> cases = {
      {"not json", {"{", "nul", ""}, {}},
      {"null message", {std::nullopt}, {}},
      {"array", {"[1,2]"}, {}},
      {"no route", {R"({"controller":"adwall","action":"initialize"})"}, {}},
      {"route of other case",
       {R"({"route":"Zarn","controller":"adwall","action":"initialize"})"},
       {}},
      {"route not text", {R"({"route":5,"controller":"adwall","action":"initialize"})"}, {}},
      {"controller of other case",
       {R"({"route":"zarn","controller":"Adwall","action":"initialize"})"},
       {}},
      {"no controller", {R"({"route":"zarn","action":"initialize"})"}, {}},
      {"unknown action", {req(R"("action":"Initialize")"), req(R"("action":"explode")")}, {}},
      {"before initialize every action is dropped",
       {req(R"("action":"viewHandle","id":7)"), req(R"("action":"clickHandle","id":7)"),
        req(R"("action":"acknowledgeClaim","id":7)"), req(R"("action":"showAdwall")"),
        req(R"("action":"appPause")"), req(R"("action":"appResume")"),
        req(R"("action":"processSharedData","params":"{}")")},
       {}},
      {"view without placement",
       {kInit, req(R"("action":"viewHandle","id":7)")},
       {"h1 onGameViewed(,7)"}},
      {"view with placement and null source",
       {kInit, req(R"("action":"viewHandle","id":7,"placement":"home","source":null)")},
       {"h1 onGameViewed(home,7)"}},
      {"view id must be an integer",
       {kInit, req(R"("action":"viewHandle","id":7.0)"), req(R"("action":"viewHandle","id":"7")"),
        req(R"("action":"viewHandle","id":1e1)"), req(R"("action":"viewHandle")"),
        req(R"("action":"viewHandle","id":18446744073709551615)"),
        req(R"("action":"viewHandle","id":1e18)"), req(R"("action":"viewHandle","id":9.2e18)"),
        req(R"("action":"viewHandle","id":123456789012345678.5)")},
       {}},
      {"view placement or source of the wrong kind",
       {kInit, req(R"("action":"viewHandle","id":7,"placement":5)"),
        req(R"("action":"viewHandle","id":7,"source":5)")},
       {}},
      {"click",
       {kInit, req(R"("action":"clickHandle","id":-3,"placement":"shop")")},
       {"h1 onGameClicked(shop,-3)"}},
      {"click placement of the wrong kind",
       {kInit, req(R"("action":"clickHandle","id":3,"placement":[])")},
       {}},
      {"claim does not read source",
       {kInit, req(R"("action":"acknowledgeClaim","id":9,"placement":"p","source":5)")},
       {"h1 acknowledgeClaim(p,9)"}},
      {"claim placement of the wrong kind",
       {kInit, req(R"("action":"acknowledgeClaim","id":9,"placement":true)")},
       {}},
      {"shared data needs text params",
       {kInit, req(R"("action":"processSharedData","params":{"a":1})"),
        req(R"("action":"processSharedData")"),
        req(R"("action":"processSharedData","params":"{\"a\":1}")")},
       {R"(h1 processSharedData({"a":1}))"}},
      {"show without quests", {kInit, req(R"("action":"showAdwall","source":"menu")")}, {}},
      {"pause and resume",
       {kInit, req(R"("action":"appPause")"), req(R"("action":"appResume")")},
       {"h1 onAppPause", "h1 onAppResume"}},
      {"a second initialize replaces the handler",
       {kInit, req(R"("action":"viewHandle","id":1)"), kInit,
        req(R"("action":"viewHandle","id":2)")},
       {"h1 onGameViewed(,1)", "h2 onGameViewed(,2)"}},
      {"unknown keys are ignored",
       {kInit, req(R"("action":"appPause","extra":{"deep":[1,2]})")},
       {"h1 onAppPause"}},
      {"an unknown key nested to the limit is ignored",
       {kInit, req(R"("action":"appPause","extra":)" + nested(999))},
       {"h1 onAppPause"}},
      {"a request nested deeper than the limit is dropped",
       {kInit, req(R"("action":"appPause","extra":)" + nested(100'000))},
       {}},
      {"not UTF-8",
       {kInit, "\xFF", req("\"action\":\"appPause\",\"extra\":\"\xC3\x28\""),
        req("\"action\":\"appResume\"")},
       {"h1 onAppResume"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared before the fixture and therefore destroyed after it, so the capture lasts until the
    // engine has been torn down.
    tovane::ConsoleCapture console;
    // A new fixture for each case starts the numbering at h1 again and keeps one case's handler
    // from serving the next.
    RouterFixture f;
    f.recordHandlers();
    for (const auto& message : c.messages) {
      // Every message, however malformed, is answered with the greeting.
      EXPECT_EQ(f.harness.request(message), std::optional<std::string>(Channels::kGreeting));
    }
    // Comes before the console check because it lets the engine settle; something printed late is
    // then caught as well.
    EXPECT_EQ(f.handled(), c.expected);
    // In "prod" nothing reaches the console: neither the router nor a handler prints.
    EXPECT_EQ(console.lines(), std::vector<std::string>{});
  }
}

TEST(RouterStartTest, RequestSentBeforeTheEngineRunsIsHandledOnceTheHandlerStands) {
  EngineHarness::Options options;
  // The engine exists but does not run yet, so the two messages below have to wait for it.
  options.run = false;
  RouterFixture f(std::move(options));
  f.recordHandlers();
  // Sent without asking for the reply, as the engine that would answer is started only further
  // down.
  f.harness.send(kInit);
  f.harness.send(req(R"("action":"viewHandle","id":5)"));
  // Settles once before the start, so that the messages are already waiting when `run` is called,
  // and again afterwards to let them be handled.
  f.harness.settle();
  f.harness.run();
  f.harness.settle();
  bool initialized = false;
  f.harness.sync([&] { initialized = AdwallController::instance().isInitialized(); });
  EXPECT_TRUE(initialized);
  // Held messages arrive in order: the view reaches the handler that "initialize" made.
  EXPECT_EQ(f.handled(), std::vector<std::string>{"h1 onGameViewed(,5)"});
}

struct EnvCase {
  const char* request;
  const char* environment;
  // Whether the console must show the `setInitializer` debug line; of these cases, only the one
  // that ends in "staging" expects it.
  bool debugLine;
};

// A missing "env", a number and "Staging" with a capital all leave "prod" in place, while "dev"
// selects "staging".
TEST(RouterStartTest, InitializeAppliesTextEnvironmentOnly) {
  const std::vector<EnvCase> cases = {
      {R"({"route":"zarn","controller":"adwall","action":"initialize"})", "prod", false},
      {R"({"route":"zarn","controller":"adwall","action":"initialize","env":1})", "prod", false},
      {R"({"route":"zarn","controller":"adwall","action":"initialize","env":"dev"})", "staging",
       true},
      {R"({"route":"zarn","controller":"adwall","action":"initialize","env":"Staging"})", "prod",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    tovane::ConsoleCapture console;
    RouterFixture f;
    f.recordHandlers();
    f.harness.request(c.request);
    std::string env;
    f.harness.sync([&] { env = ZarnConstants::environment(); });
    EXPECT_EQ(env, c.environment);
    const std::string line =
        "DEBUG LOG kolvari.zarn: setInitializer: External method setInitializer";
    auto lines = console.lines();
    // Counts this one line instead of comparing the whole console, so other debug lines do not
    // disturb the test.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), line), c.debugLine ? 1 : 0);
  }
}

TEST(ZarnStartTest, RoutingAndChannelsNeedZarnInitFirst) {
  EngineHarness::Options options;
  options.entryPoint = [] {};  // an engine whose entry point never ran Zarn::init
  EngineHarness harness(options);
  const std::vector<std::pair<std::function<void()>, std::string>> cases = {
      {[] { Zarn::route(kInit); }, "Error!! Zarn: calling route without initialization"},
      {[] { Zarn::setChannels(); }, "Error!! Zarn: setting channels without initialization"},
  };
  for (const auto& [call, text] : cases) {
    // Stays "none" if the call returns normally, so a missing exception shows up as a wrong text
    // in the comparison.
    std::string failure = "none";
    harness.sync([&] {
      // Caught inside the closure, so the exception does not have to travel out through `sync`.
      try {
        call();
      } catch (const std::logic_error& e) {
        failure = e.what();
      }
    });
    EXPECT_EQ(failure, text);
  }
}

TEST(ZarnStartTest, LifecycleChangesReachTheEnginesObserver) {
  EngineHarness harness;
  tovane::AppLifecycleState state{};
  harness.sync([&] { state = TovaneActivityAware::instance().state(); });
  // The state before any report; checking it first shows that the later value comes from the
  // reported change.
  EXPECT_EQ(state, tovane::AppLifecycleState::inactive);
  harness.engine().reportLifecycleState(tovane::AppLifecycleState::paused);
  // Has to follow the report: the state is fetched again through `sync`, since the local copy does
  // not change by itself.
  harness.sync([&] { state = TovaneActivityAware::instance().state(); });
  EXPECT_EQ(state, tovane::AppLifecycleState::paused);
}

}  // namespace
}  // namespace zarn::test
