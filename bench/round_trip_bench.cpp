// The cost of one request from the platform side whose handling makes one Native call that
// the platform side answers, beside a bare round trip between two threads.

#include <benchmark/benchmark.h>
#include <tovane/Engine.h>
#include <tovane/MethodChannel.h>
#include <tovane/StringMessageChannel.h>
#include <tovane/ViewController.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "src/zarn/ZarnUtils.h"
#include "src/zarn/controllers/AdwallController.h"
#include "support/IdleHandler.h"
#include "support/RoundTripPeer.h"

namespace {

using zarn::bench::Signal;

void BM_BareTwoThreadRoundTrip(benchmark::State& state) {
  // The peer's thread starts here and is joined after the loop, so neither cost is timed.
  zarn::bench::RoundTripPeer peer;
  for (auto _ : state) peer.roundTrip();
}
// Wall time is what counts: the measuring thread sleeps while the other one works, and its own CPU
// time would miss that part.
BENCHMARK(BM_BareTwoThreadRoundTrip)->UseRealTime();

// On "appPause", makes one Native call and signals when the bridge's answer is back.
class CallingHandler : public zarn::bench::IdleHandler {
 public:
  explicit CallingHandler(Signal& done) : done_(done) {}
  tovane::Task<> onAppPause() override {
    boost::json::object argument;
    argument["method"] = "shareDataBetweenGames";
    argument["args"] = R"({"crossGameProgress":"","allGamesData":"","sharingKey":"k"})";
    // The coroutine resumes only once the platform side has answered, so the signal below marks a
    // completed call, not merely a sent one.
    co_await zarn::ZarnUtils::makePlatformCall(std::move(argument));
    done_.notify();
  }

 private:
  Signal& done_;
};

void BM_KitRequestWithOneNativeCall(benchmark::State& state) {
  auto engine = std::make_shared<tovane::Engine>();
  engine->run();
  tovane::ViewController view(engine);
  tovane::StringMessageChannel messages(view.messenger(), "in.kolvari.tovane.message");
  tovane::MethodChannel calls(view.messenger(), "in.kolvari.tovane.method");
  // Answers every call at once with null and does no sharing work, which keeps storage out of the
  // figure.
  calls.setMethodCallHandler(
      [](const tovane::MethodCall&, tovane::MethodResult result) { result.success(nullptr); });
  Signal done;
  engine->runSync([&] {
    zarn::AdwallController::instance().setHandlerFactory(
        [&done] { return std::make_shared<CallingHandler>(done); });
  });
  Signal answered;
  messages.send(R"({"route":"zarn","controller":"adwall","action":"initialize"})",
                [&](std::optional<std::string>) { answered.notify(); });
  // Holds the timed loop back until the initialize request has been answered.
  answered.wait();
  const std::string pause = R"({"route":"zarn","controller":"adwall","action":"appPause"})";
  for (auto _ : state) {
    messages.send(pause);
    // Strictly one request in flight: Signal keeps a single flag, so two notifies before a wait
    // would count as one, and a second wait would then block forever.
    done.wait();
  }
  calls.setMethodCallHandler({});
}
BENCHMARK(BM_KitRequestWithOneNativeCall)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
