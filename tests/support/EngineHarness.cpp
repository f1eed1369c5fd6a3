#include "support/EngineHarness.h"

#include <tovane/MainQueue.h>
#include <tovane/PluginRegistry.h>

namespace zarn::test {
namespace {

class TestDocuments : public tovane::DocumentsDirectoryPlugin {
 public:
  TestDocuments(std::filesystem::path dir, std::shared_ptr<std::atomic<bool>> fail)
      : dir_(std::move(dir)), fail_(std::move(fail)) {}
  std::filesystem::path documentsDirectory() override {
    if (fail_->load()) throw std::runtime_error("documents directory unavailable");
    return dir_;
  }

 private:
  std::filesystem::path dir_;
  std::shared_ptr<std::atomic<bool>> fail_;
};

}  // namespace

EngineHarness::EngineHarness() : EngineHarness(Options{}) {}

EngineHarness::EngineHarness(Options options)
    : documentsDir_(options.documentsDir.empty() ? documents_.path() : options.documentsDir),
      documentsFail_(std::make_shared<std::atomic<bool>>(false)),
      clock_(std::make_shared<tovane::ManualTimerSource>()) {
  tovane::EngineOptions engineOptions;
  engineOptions.entryPoint = std::move(options.entryPoint);
  engineOptions.timers = clock_;
  engineOptions.http = std::move(options.http);
  engine_ = std::make_shared<tovane::Engine>(std::move(engineOptions));
  engine_->plugins().registerDocumentsDirectory(
      std::make_shared<TestDocuments>(documentsDir_, documentsFail_));
  viewController_ = std::make_unique<tovane::ViewController>(engine_);
  messageChannel_ = std::make_unique<tovane::StringMessageChannel>(viewController_->messenger(),
                                                                   "in.kolvari.tovane.message");
  methodChannel_ = std::make_unique<tovane::MethodChannel>(viewController_->messenger(),
                                                           "in.kolvari.tovane.method");
  methodChannel_->setMethodCallHandler(
      [this](const tovane::MethodCall& call, tovane::MethodResult result) {
        Answer answer;
        {
          std::lock_guard lock(mutex_);
          calls_.push_back({call.method, call.arguments});
          answer = answer_;
        }
        callArrived_.notify_all();
        if (answer) {
          answer(call, result);
        } else {
          result.success(nullptr);
        }
      });
  if (options.run) engine_->run();
}

EngineHarness::~EngineHarness() {
  // Let what the test started finish its hops before the engine stops.
  settle(2);
  methodChannel_->setMethodCallHandler({});
  messageChannel_.reset();
  methodChannel_.reset();
  viewController_.reset();
  engine_.reset();
}

std::optional<std::string> EngineHarness::request(const std::optional<std::string>& text) {
  auto answered = std::make_shared<std::promise<std::optional<std::string>>>();
  auto result = answered->get_future();
  messageChannel_->send(text, [answered](std::optional<std::string> reply) {
    answered->set_value(std::move(reply));
  });
  return result.get();
}

void EngineHarness::send(const std::optional<std::string>& text) {
  messageChannel_->send(text);
}

void EngineHarness::setAnswer(Answer answer) {
  std::lock_guard lock(mutex_);
  answer_ = std::move(answer);
}

std::vector<RecordedCall> EngineHarness::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

bool EngineHarness::waitForCalls(std::size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return callArrived_.wait_for(lock, timeout, [&] { return calls_.size() >= count; });
}

void EngineHarness::settle(int rounds) {
  for (int i = 0; i < rounds; ++i) {
    std::promise<void> done;
    engine_->post([&] {
      engine_->postBlocking([&] {
        tovane::MainQueue::instance().post([&] { engine_->post([&] { done.set_value(); }); });
      });
    });
    done.get_future().get();
  }
}

}  // namespace zarn::test
