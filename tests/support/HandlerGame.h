#pragma once

// One game on a real engine with the real router and action handler, for tests of the
// handler: a loopback HTTPS server that the engine's configuration host points at (and that
// answers tracking hits), configuration documents given as the engine's cache files, a state
// file given before start, a fake bridge that records every Native call and answers
// "isAppInstalled" and "getAdvertiserId" as the test says, and the console lines.
//
// Header only: the shared test library does not link the App library.

#include <tovane/Console.h>

#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "src/zarn/controllers/AdwallController.h"
#include "src/zarn/models/adwallExternal/ExternalAdwallActionHandler.h"
#include "support/ConfigServer.h"

namespace zarn::test {

// The inner method and argument text of one Native call.
struct NativeCall {
  std::string method;
  std::string args;
  bool operator==(const NativeCall&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const NativeCall& call) {
  return out << call.method << " " << call.args;
}

class HandlerGame {
 public:
  static constexpr std::string_view kStateFile = "adwallV2_external_state.json";
  static constexpr std::string_view kDebugPrefix = "DEBUG LOG kolvari.zarn: ";

  explicit HandlerGame(GameIds ids = {42, 1, 100}, std::string env = "staging")
      : ids_(ids),
        env_(std::move(env)),
        http_(std::make_shared<ObservedHttpClient>(tovane::makeCurlHttpClient())),
        answers_(std::make_shared<Answers>()),
        harness_(options(http_)) {
    harness_.setAnswer(
        [answers = answers_](const tovane::MethodCall& call, tovane::MethodResult result) {
          const auto& arguments = call.arguments.as_object();
          const std::string method(arguments.at("method").as_string());
          std::lock_guard lock(answers->mutex);
          if (method == "isAppInstalled") {
            result.success(answers->installed);
          } else if (method == "getAdvertiserId") {
            result.success(answers->advertiserId);
          } else {
            result.success(nullptr);
          }
        });
  }

  EngineHarness& harness() { return harness_; }
  TestHttpsServer& server() { return config_.server; }
  ObservedHttpClient& http() { return *http_; }
  const GameIds& ids() const { return ids_; }

  // The bridge's answer to "isAppInstalled" (null: a failed query) and "getAdvertiserId".
  void answerInstalled(boost::json::value list) {
    std::lock_guard lock(answers_->mutex);
    answers_->installed = std::move(list);
  }
  void answerAdvertiserId(boost::json::value id) {
    std::lock_guard lock(answers_->mutex);
    answers_->advertiserId = std::move(id);
  }

  // A file of the documents directory, as the engine names it.
  void writeFile(std::string_view name, const std::string& text) const {
    std::ofstream(harness_.documentsDir() / ("tovane-" + std::string(name)), std::ios::binary)
        << text;
  }
  std::optional<std::string> readFile(std::string_view name) const {
    std::ifstream in(harness_.documentsDir() / ("tovane-" + std::string(name)), std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // The cached configuration documents the factory loads and merges at start.
  void writeConfig(const std::string& global, const std::string& local) const {
    writeFile("adwallV2_global.json", global);
    writeFile("adwallV2_local.json", local);
  }
  void writeState(const std::string& text) const { writeFile(kStateFile, text); }
  std::optional<std::string> stateFile() const { return readFile(kStateFile); }

  std::string initRequest() const {
    return R"({"route":"zarn","controller":"adwall","action":"initialize","env":")" + env_ +
           R"(","initAdwall":{"gameId":)" + std::to_string(ids_.gameId) + R"(,"clientId":)" +
           std::to_string(ids_.clientId) + R"(,"build":)" + std::to_string(ids_.build) + "}}";
  }

  // Sends "initialize" and waits until start-up has settled: the handler's load, the merge
  // of the cached documents, the version requests and what the configuration's arrival
  // starts ("fetchDeviceData"). Then clears the server's log, so it shows the tracking hits
  // that come later.
  void start() {
    const std::size_t before = http_->started();
    harness_.request(initRequest());
    http_->waitForStarted(before + 2);
    settle();
    config_.server.clearLog();
  }

  // Sends one Channel request with the envelope and `keys` (such as R"("action":"appPause")")
  // and waits until what it started has settled.
  void send(const std::string& keys) {
    harness_.request(R"({"route":"zarn","controller":"adwall",)" + keys + "}");
    settle();
  }
  // "processSharedData" with `params` as its text.
  void sendSharedData(const std::string& params) {
    boost::json::object request{{"route", "zarn"},
                                {"controller", "adwall"},
                                {"action", "processSharedData"},
                                {"params", params}};
    harness_.request(boost::json::serialize(request));
    settle();
  }

  // Waits until every HTTP request the engine started has been answered and handled, and the
  // loop, the worker and the bridge have run what was queued.
  void settle() {
    for (;;) {
      const std::size_t started = http_->started();
      http_->waitForFinished(started);
      harness_.settle(6);
      if (http_->started() == started) return;
    }
  }

  std::vector<NativeCall> nativeCalls() const {
    std::vector<NativeCall> out;
    for (const auto& call : harness_.calls()) {
      const auto& arguments = call.arguments.as_object();
      out.push_back({std::string(arguments.at("method").as_string()),
                     std::string(arguments.at("args").as_string())});
    }
    return out;
  }
  // The Native calls made after the first `from` ones.
  std::vector<NativeCall> nativeCallsFrom(std::size_t from) const {
    auto all = nativeCalls();
    if (from >= all.size()) return {};
    return {all.begin() + static_cast<std::ptrdiff_t>(from), all.end()};
  }
  // The inner method names of nativeCallsFrom(from).
  std::vector<std::string> methodsFrom(std::size_t from) const {
    std::vector<std::string> out;
    for (const auto& call : nativeCallsFrom(from)) out.push_back(call.method);
    return out;
  }
  std::size_t callCount() const { return harness_.calls().size(); }

  // Every console line since the game was made; debug lines without their prefix.
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    for (auto line : console_.lines()) {
      if (line.starts_with(kDebugPrefix)) line.erase(0, kDebugPrefix.size());
      out.push_back(std::move(line));
    }
    return out;
  }
  std::vector<std::string> linesFrom(std::size_t from) const {
    auto all = lines();
    if (from >= all.size()) return {};
    return {all.begin() + static_cast<std::ptrdiff_t>(from), all.end()};
  }
  std::size_t lineCount() const { return console_.lines().size(); }

  // The router's current handler. Use it on the engine loop only.
  static std::shared_ptr<ExternalAdwallActionHandler> currentHandler() {
    return std::dynamic_pointer_cast<ExternalAdwallActionHandler>(
        AdwallController::instance().handler());
  }
  // Runs `fn` with the current handler on the loop and waits for it.
  void withHandler(const std::function<void(ExternalAdwallActionHandler&)>& fn) {
    harness_.sync([&] { fn(*currentHandler()); });
  }
  // The player record as the state file would hold it; nothing without a record.
  std::optional<std::string> playerText() {
    std::optional<std::string> text;
    withHandler([&](ExternalAdwallActionHandler& h) {
      if (h.playerData()) text = h.playerData()->toText();
    });
    return text;
  }
  // The progress entry of `questId` as JSON text; "missing" when there is none.
  std::string progressText(const std::string& questId) {
    std::string text = "missing";
    withHandler([&](ExternalAdwallActionHandler& h) {
      if (!h.playerData()) return;
      const auto* entry = h.playerData()->prg.find(questId);
      if (entry == nullptr) return;
      text = *entry ? boost::json::serialize((*entry)->toJson()) : "null";
    });
    return text;
  }

 private:
  struct Answers {
    std::mutex mutex;
    boost::json::value installed = boost::json::array{};
    boost::json::value advertiserId = nullptr;
  };

  static EngineHarness::Options options(std::shared_ptr<ObservedHttpClient> http) {
    EngineHarness::Options o;
    o.http = std::move(http);
    return o;
  }

  tovane::ConsoleCapture console_;
  GameIds ids_;
  std::string env_;
  ConfigServer config_;
  std::shared_ptr<ObservedHttpClient> http_;
  std::shared_ptr<Answers> answers_;
  EngineHarness harness_;
};

// Percent-encodes every character but letters and digits, as a configuration stores links.
inline std::string percentEncoded(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

// The configuration most handler tests run with, for game 42 of client 1:
//   q12 promotes game 12 with a click link (two placeholders) and a view link;
//   q13 promotes game 13 with a view link and no click link;
//   q42 is this game's own quest (promoted by the other games);
//   q99 belongs to another client.
// The placement "default" lists q12 then q13 (by priority); "shop" lists q13 only. The Native
// game map holds 12, 13 and 42. Tracking links point at `server`.
struct StandardConfig {
  static std::string clickLink(const TestHttpsServer& server) {
    return server.url("/track/click12?a=attrparam1&b=attrparam2");
  }
  static std::string viewLink12(const TestHttpsServer& server) {
    return server.url("/track/view12?a=attrparam1");
  }
  static std::string viewLink13(const TestHttpsServer& server) {
    return server.url("/track/view13");
  }

  static std::string global(const TestHttpsServer& server) {
    return R"({"configVersion":1,"quests":{)"
           R"("q12":{"questId":"q12","d":"Play Twelve","cli":1,"qt":"installXGame","gh":12,)"
           R"("pa":{"mmpClick":")" +
           percentEncoded(clickLink(server)) + R"(","mmpView":")" +
           percentEncoded(viewLink12(server)) +
           R"(","appId":"id12","appPkg":"game12","sharingKey":"group.kolvari"},)"
           R"("cr":{"icon":"https://cdn.example/12.png"}},)"
           R"("q13":{"questId":"q13","d":"Play Thirteen","cli":1,"qt":"installXGame","gh":13,)"
           R"("pa":{"mmpView":")" +
           percentEncoded(viewLink13(server)) +
           R"(","appId":"id13","appPkg":"game13","sharingKey":"group.kolvari"}},)"
           R"("q42":{"questId":"q42","d":"Play Us","cli":1,"qt":"installXGame","gh":42,)"
           R"("pa":{"appId":"id42","appPkg":"game42","sharingKey":"group.kolvari"}},)"
           R"("q99":{"questId":"q99","cli":5,"qt":"installXGame","gh":99}}})";
  }
  static std::string local() {
    return R"({"configVersion":1,"features":{)"
           R"("default":{"contents":{)"
           R"("q13":{"priority":5,"enabled":1,"re":"50"},)"
           R"("q12":{"priority":1,"enabled":1,"re":"100","custom":{"reward":"coins"},)"
           R"("attribution":["a1","a2"]}}},)"
           R"("shop":{"contents":{"q13":{"priority":1,"enabled":1,"re":"10"}}}}})";
  }
  // Both documents as the game's cache files.
  static void write(HandlerGame& game) { game.writeConfig(global(game.server()), local()); }
};

}  // namespace zarn::test
