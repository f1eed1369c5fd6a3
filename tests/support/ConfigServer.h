#pragma once

// The configuration server and a started engine for tests of the configuration refresh.
//
// ConfigServer serves the four configuration documents (global and local "version.json"
// and "config.json") under the staging and the prod paths from a loopback HTTPS server, and
// points the engine at it (ZARN_CONFIG_HOST, ZARN_CA_BUNDLE). FactoryRun starts a real
// engine whose router makes recording handlers, sends "initialize", and lets tests wait
// until every HTTP request the engine has started has been answered and handled.

#include <tovane/HttpClient.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "src/zarn/controllers/AdwallController.h"
#include "support/EngineHarness.h"
#include "support/RecordingHandler.h"
#include "support/TestHttpsServer.h"

namespace zarn::test {

// An HTTP client that passes every request to the real libcurl client and counts how many
// have been started and how many have finished (their result handed to the engine).
class ObservedHttpClient : public tovane::HttpClient {
 public:
  explicit ObservedHttpClient(std::shared_ptr<tovane::HttpClient> inner)
      : state_(std::make_shared<State>()), inner_(std::move(inner)) {}

  void get(std::string url, Callback done) override {
    {
      std::lock_guard lock(state_->mutex);
      ++state_->started;
    }
    state_->changed.notify_all();
    inner_->get(std::move(url), [state = state_, done = std::move(done)](tovane::HttpResult r) {
      done(std::move(r));
      {
        std::lock_guard lock(state->mutex);
        ++state->finished;
      }
      state->changed.notify_all();
    });
  }
  void cancelAll() override { inner_->cancelAll(); }

  std::size_t started() const {
    std::lock_guard lock(state_->mutex);
    return state_->started;
  }
  // Waits until at least `n` requests have been started.
  bool waitForStarted(std::size_t n,
                      std::chrono::milliseconds timeout = std::chrono::seconds(20)) const {
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, timeout, [&] { return state_->started >= n; });
  }
  // Waits until at least `n` requests have finished.
  bool waitForFinished(std::size_t n,
                       std::chrono::milliseconds timeout = std::chrono::seconds(20)) const {
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, timeout, [&] { return state_->finished >= n; });
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t started = 0;
    std::size_t finished = 0;
  };
  std::shared_ptr<State> state_;
  std::shared_ptr<tovane::HttpClient> inner_;
};

class ConfigServer {
 public:
  // Starts the server and points the engine's configuration host and extra trusted roots
  // at it. Create it before the engine.
  ConfigServer() {
    server.start();
    ::setenv("ZARN_CONFIG_HOST", server.host().c_str(), 1);
    ::setenv("ZARN_CA_BUNDLE", server.caFile().c_str(), 1);
  }

  // "/kv_core_web/zarn/external/staging/" or ".../prod/".
  static std::string base(const std::string& env) {
    return "/kv_core_web/zarn/external/" + std::string(env == "staging" ? "staging" : "prod") + "/";
  }
  static std::string globalPath(const std::string& env, const std::string& document) {
    return base(env) + document;
  }
  static std::string localPath(const std::string& env, std::int64_t gameId, std::int64_t clientId,
                               const std::string& document) {
    return base(env) + std::to_string(gameId) + "/" + std::to_string(clientId) + "/" + document;
  }

  TestHttpsServer server;
};

// The start-up parameters of the game under test.
struct GameIds {
  std::int64_t gameId = 42;
  std::int64_t clientId = 7;
  std::int64_t build = 100;
};

// A real engine, started against a ConfigServer, with recording handlers.
class FactoryRun {
 public:
  explicit FactoryRun(std::string env = "staging", GameIds ids = {})
      : env_(std::move(env)), ids_(ids), http_(makeHttp()), harness_(options(http_)) {
    harness_.sync([this] {
      AdwallController::instance().setHandlerFactory([this] {
        return std::make_shared<RecordingHandler>("h" + std::to_string(++handlers_), log_);
      });
    });
  }

  EngineHarness& harness() { return harness_; }
  const std::string& env() const { return env_; }
  const GameIds& ids() const { return ids_; }

  std::string globalPath(const std::string& document) const {
    return ConfigServer::globalPath(env_, document);
  }
  std::string localPath(const std::string& document) const {
    return ConfigServer::localPath(env_, ids_.gameId, ids_.clientId, document);
  }

  // The "initialize" request the host bridge sends; `initAdwall` replaced when given.
  std::string initRequest(std::optional<std::string> initAdwall = std::nullopt) const {
    std::string init = initAdwall.value_or(R"({"gameId":)" + std::to_string(ids_.gameId) +
                                           R"(,"clientId":)" + std::to_string(ids_.clientId) +
                                           R"(,"build":)" + std::to_string(ids_.build) + "}");
    return R"({"route":"zarn","controller":"adwall","action":"initialize","env":")" + env_ +
           R"(","initAdwall":)" + init + "}";
  }

  // Writes a cache file into the documents directory, as the engine names it.
  void writeCache(const std::string& name, const std::string& text) const {
    std::ofstream(harness_.documentsDir() / ("tovane-" + name), std::ios::binary) << text;
  }
  // The cache file's bytes, or nothing when it does not exist.
  std::optional<std::string> readCache(const std::string& name) const {
    std::ifstream in(harness_.documentsDir() / ("tovane-" + name), std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // Sends `request` and waits until the factory's start-up has started `requests` HTTP
  // requests in all (its version requests), then quiesce().
  void start(const std::string& request, std::size_t requests = 2) {
    harness_.request(request);
    http_->waitForStarted(requests);
    quiesce();
  }

  ObservedHttpClient& http() { return *http_; }

  // Waits until every HTTP request the engine started has finished and its answer has been
  // handled, including requests started while handling answers.
  void quiesce() {
    for (;;) {
      const std::size_t started = http_->started();
      http_->waitForFinished(started);
      harness_.settle();
      if (http_->started() == started) return;
    }
  }

  // One refresh period passes; then quiesce().
  void tick() {
    harness_.clock().advance(std::chrono::seconds(60));
    harness_.settle();
    quiesce();
  }

  // The operations the handlers were asked for, in order.
  std::vector<std::string> handled() {
    harness_.settle();
    std::vector<std::string> copy;
    harness_.sync([&] { copy = *log_; });
    return copy;
  }

 private:
  static std::shared_ptr<ObservedHttpClient> makeHttp() {
    return std::make_shared<ObservedHttpClient>(tovane::makeCurlHttpClient());
  }
  static EngineHarness::Options options(std::shared_ptr<ObservedHttpClient> http) {
    EngineHarness::Options o;
    o.http = std::move(http);
    return o;
  }

  std::string env_;
  GameIds ids_;
  std::shared_ptr<std::vector<std::string>> log_ = std::make_shared<std::vector<std::string>>();
  int handlers_ = 0;
  std::shared_ptr<ObservedHttpClient> http_;
  EngineHarness harness_;
};

}  // namespace zarn::test
