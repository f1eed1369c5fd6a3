// Cost of one update of the host's data beside the cost of reading the local configuration
// document of the same size, in the same run.
//
// The configuration has 50 placements of 200 entries each (10,000 distinct quests) and the
// player has a progress entry for every quest. A client update is what the handler does to
// build the Features payload: the installed-app query (answered by a bridge side on the
// platform's main queue), the `featureMap` with every entry's status, and the payload's
// compact JSON text. Reading the local document is decoding its text and reading the record,
// as the factory does with each download and cache file.

#include <benchmark/benchmark.h>
#include <tovane/Engine.h>
#include <tovane/MethodChannel.h>
#include <tovane/PluginRegistry.h>
#include <tovane/ViewController.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "src/zarn/models/adwall/AdwallFactory.h"
#include "src/zarn/models/adwallExternal/ExternalAdwallActionHandler.h"
#include "support/AdwallFactoryAccess.h"
#include "support/IdleHandler.h"

namespace zarn {

namespace {

constexpr int kPlacements = 50;
constexpr int kEntries = 200;
constexpr int kQuests = kPlacements * kEntries;
constexpr std::int64_t kGame = 42;
constexpr std::int64_t kClient = 1;

using bench::IdleHandler;

class FixedDocuments : public tovane::DocumentsDirectoryPlugin {
 public:
  explicit FixedDocuments(std::filesystem::path dir) : dir_(std::move(dir)) {}
  std::filesystem::path documentsDirectory() override { return dir_; }

 private:
  std::filesystem::path dir_;
};

// Every quest is offered to this client and promotes one of 500 games.
std::string globalText() {
  std::string out = R"({"configVersion":3,"quests":{)";
  for (int i = 0; i < kQuests; ++i) {
    const std::string id = "quest_" + std::to_string(i);
    const std::string game = std::to_string(1000 + i % 500);
    if (i) out += ',';
    out += "\"" + id + R"(":{"questId":")" + id + R"(","d":"Play game )" + game +
           R"(","cli":1,"qt":"installXGame","gh":)" + game +
           R"(,"pa":{"mmpClick":"https%3A%2F%2Ftrack.example%2Fc%3Fa%3Dattrparam1",)" +
           R"("appId":"id)" + game + R"(","appPkg":"game)" + game +
           R"(://","sharingKey":"group.kolvari.shared"},)" +
           R"("cr":{"icon":"https://cdn.example/)" + game + R"(/icon.png","banner":)" +
           R"("https://cdn.example/)" + game + R"(/banner.png"}})";
  }
  return out + "}}";
}

// Placement p lists quests p*200 .. p*200+199, all enabled.
std::string localText() {
  std::string out = R"({"configVersion":5,"features":{)";
  for (int p = 0; p < kPlacements; ++p) {
    if (p) out += ',';
    out += "\"" + (p == 0 ? std::string("default") : "placement_" + std::to_string(p)) +
           R"(":{"quests":[],"contents":{)";
    for (int e = 0; e < kEntries; ++e) {
      const int quest = p * kEntries + e;
      if (e) out += ',';
      out += R"("quest_)" + std::to_string(quest) + R"(":{"priority":)" +
             std::to_string((quest * 7919) % 1000) +
             R"(,"enabled":1,"minBuild":10,"re":"100","custom":{"reward":"coins"},)" +
             R"("attribution":["a1","a2"]})";
    }
    out += "}}";
  }
  return out + "}}";
}

// A progress entry for every quest, statuses 0 to 4 in turn, started here or elsewhere.
std::string stateText() {
  std::string out = R"({"id":"6f1c2a3b-0d4e-4f5a-8b6c-7d8e9f0a1b2c","ct":1700000000,"prg":{)";
  for (int i = 0; i < kQuests; ++i) {
    const std::string id = "quest_" + std::to_string(i);
    if (i) out += ',';
    out += "\"" + id + R"(":{"id":")" + id + R"(","status":)" + std::to_string(i % 5) +
           R"(,"params":[")" + (i % 3 == 0 ? "12" : "42") + R"(","default"]})";
  }
  return out + R"(},"agd":{}})";
}

// Runs the task that `make` gives on the engine's loop and waits for its end.
tovane::Task<> signalling(std::function<tovane::Task<>()> make, std::promise<void>* done) {
  try {
    tovane::Task<> task = make();
    co_await task;
    done->set_value();
  } catch (...) {
    done->set_exception(std::current_exception());
  }
}

void onLoop(tovane::Engine& engine, std::function<tovane::Task<>()> make) {
  std::promise<void> done;
  auto finished = done.get_future();
  engine.post([&] { tovane::spawn(signalling(make, &done)); });
  finished.get();
}

// One engine with the merged configuration, a loaded player and a bridge side that answers
// the installed-app query with an empty list.
class Game {
 public:
  Game() : documents_(makeDirectory()) {
    std::ofstream(documents_ / "tovane-adwallV2_external_state.json", std::ios::binary)
        << stateText();
    engine_ = std::make_shared<tovane::Engine>();
    engine_->plugins().registerDocumentsDirectory(std::make_shared<FixedDocuments>(documents_));
    view_ = std::make_unique<tovane::ViewController>(engine_);
    channel_ =
        std::make_unique<tovane::MethodChannel>(view_->messenger(), "in.kolvari.tovane.method");
    channel_->setMethodCallHandler([](const tovane::MethodCall&, tovane::MethodResult result) {
      result.success(boost::json::array{});
    });
    engine_->run();

    const AdwallV2Global global = AdwallV2Global::fromJson(boost::json::parse(globalText()));
    const AdwallV2Local local = AdwallV2Local::fromJson(boost::json::parse(localText()));
    AdwallInitParams init;
    init.gameId = kGame;
    init.clientId = kClient;
    init.build = 100;
    engine_->runSync([&] {
      AdwallFactory& factory = AdwallFactory::instance();
      AdwallFactoryAccess::prepare(factory, std::make_shared<IdleHandler>(), init, global, local);
      AdwallFactoryAccess::merge(factory);
    });
    handler_ = std::make_shared<ExternalAdwallActionHandler>();
    const boost::json::object request =
        boost::json::parse(R"({"initAdwall":{"gameId":42,"clientId":1,"build":100}})").as_object();
    onLoop(*engine_, [this, &request] { return handler_->load(request); });
    if (!handler_->playerData() || handler_->playerData()->prg.size() != kQuests)
      throw std::runtime_error("the player record did not load");
  }

  ~Game() {
    engine_->runSync([this] { handler_.reset(); });
    channel_->setMethodCallHandler({});
    channel_.reset();
    view_.reset();
    engine_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(documents_, ignored);
  }

  // One client update; gives the payload's length.
  std::size_t clientUpdate() {
    std::size_t bytes = 0;
    onLoop(*engine_, [this, &bytes] { return build(*handler_, &bytes); });
    return bytes;
  }

 private:
  static tovane::Task<> build(ExternalAdwallActionHandler& handler, std::size_t* bytes) {
    boost::json::object featureMap = co_await handler.createDataMapForClient();
    boost::json::object payload(featureMap.storage());
    payload["featureMap"] = std::move(featureMap);
    payload["xpromoId"] = handler.playerData()->id;
    *bytes = boost::json::serialize(payload).size();
  }

  static std::filesystem::path makeDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zarn-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    return pattern;
  }

  std::filesystem::path documents_;
  std::shared_ptr<tovane::Engine> engine_;
  std::unique_ptr<tovane::ViewController> view_;
  std::unique_ptr<tovane::MethodChannel> channel_;
  std::shared_ptr<ExternalAdwallActionHandler> handler_;
};

std::unique_ptr<Game> game;

void BM_ClientUpdate(benchmark::State& state) {
  std::size_t bytes = 0;
  for (auto _ : state) bytes = game->clientUpdate();
  state.counters["payload_bytes"] = static_cast<double>(bytes);
}

void BM_ParseLocalConfig(benchmark::State& state) {
  const std::string text = localText();
  for (auto _ : state) {
    AdwallV2Local local = AdwallV2Local::fromJson(boost::json::parse(text));
    benchmark::DoNotOptimize(local);
  }
  state.counters["document_bytes"] = static_cast<double>(text.size());
}

// The update runs on the engine's thread: wall time is its cost.
BENCHMARK(BM_ClientUpdate)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseLocalConfig)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zarn

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  zarn::game = std::make_unique<zarn::Game>();
  benchmark::RunSpecifiedBenchmarks();
  zarn::game.reset();
  benchmark::Shutdown();
  return 0;
}
