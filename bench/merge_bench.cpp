// Parse and merge costs of the ad-wall configuration.
//
// The full size is a global document of 10,000 quests and a local document of 50 features
// of 200 entries each; the range argument divides both (1: full size, 10: a tenth). Parsing
// is decoding the text and reading the record, as the factory does with each download and
// cache file; the merge is the factory's own, run on records parsed beforehand.

#include <benchmark/benchmark.h>

#include <boost/json/parse.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "src/zarn/models/adwall/AdwallFactory.h"
#include "support/AdwallFactoryAccess.h"
#include "support/IdleHandler.h"

namespace zarn {

namespace {

constexpr std::int64_t kClient = 7;
constexpr std::int64_t kGame = 42;

using bench::IdleHandler;

// Quests promote 500 games; one in ten is for another client, one in twenty for this game,
// and a third are limited to two countries.
std::string globalText(int quests) {
  std::string out = R"({"configVersion":3,"publicationDate":"2024-01-01","quests":{)";
  for (int i = 0; i < quests; ++i) {
    const std::string id = "quest_" + std::to_string(i);
    const int game = i % 20 == 0 ? static_cast<int>(kGame) : 1000 + i % 500;
    const int client = i % 10 == 0 ? 8 : static_cast<int>(kClient);
    if (i) out += ',';
    out += "\"" + id + R"(":{"questId":")" + id + R"(","d":"Play game )" + std::to_string(game) +
           R"(","cli":)" + std::to_string(client) + R"(,"qt":"installXGame",)";
    out += i % 3 == 0 ? R"("col":["US","GB"],)" : R"("col":[],)";
    out += R"("gh":)" + std::to_string(game) + R"(,"pa":{)" +
           R"("mmpClick":"https%3A%2F%2Ftrack.example%2Fc%3Fa%3Dattrparam1%26b%3Dattrparam2",)" +
           R"("mmpView":"https%3A%2F%2Ftrack.example%2Fv%3Fa%3Dattrparam1",)" + R"("appId":"id)" +
           std::to_string(game) + R"(","appPkg":"game)" + std::to_string(game) +
           R"(://","sharingKey":"group.kolvari.shared"},"rq":["install"],)" +
           R"("cr":{"icon":"https://cdn.example/)" + std::to_string(game) +
           R"(/icon.png","banner":"https://cdn.example/)" + std::to_string(game) +
           R"(/banner.png"}})";
  }
  return out + "}}";
}

// Feature f's entries name consecutive quests, so every quest appears in one feature.
std::string localText(int features, int entries, int quests) {
  std::string out = R"({"configVersion":5,"publicationDate":"2024-01-01","features":{)";
  for (int f = 0; f < features; ++f) {
    if (f) out += ',';
    out += "\"" + (f == 0 ? std::string("default") : "placement_" + std::to_string(f)) +
           R"(":{"quests":[],"contents":{)";
    for (int e = 0; e < entries; ++e) {
      const int quest = (f * entries + e) % quests;
      if (e) out += ',';
      out += R"("quest_)" + std::to_string(quest) + R"(":{"priority":)" +
             std::to_string((quest * 7919) % 1000) + R"(,"enabled":)" + (e % 8 == 0 ? "0" : "1") +
             R"(,"minBuild":)" + (e % 16 == 1 ? "200" : "10") +
             R"(,"re":"100","custom":{"reward":"coins"},"attribution":["a1","a2"]})";
    }
    out += "}}";
  }
  return out + "}}";
}

struct Documents {
  std::string global;
  std::string local;
};

Documents documents(std::int64_t divisor) {
  const int quests = static_cast<int>(10000 / divisor);
  return {globalText(quests), localText(50, static_cast<int>(200 / divisor), quests)};
}

void BM_ParseGlobal(benchmark::State& state) {
  const Documents docs = documents(state.range(0));
  for (auto _ : state) {
    AdwallV2Global global = AdwallV2Global::fromJson(boost::json::parse(docs.global));
    benchmark::DoNotOptimize(global);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * docs.global.size()));
}

void BM_ParseLocal(benchmark::State& state) {
  const Documents docs = documents(state.range(0));
  for (auto _ : state) {
    AdwallV2Local local = AdwallV2Local::fromJson(boost::json::parse(docs.local));
    benchmark::DoNotOptimize(local);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * docs.local.size()));
}

void BM_Merge(benchmark::State& state) {
  const Documents docs = documents(state.range(0));
  const AdwallV2Global global = AdwallV2Global::fromJson(boost::json::parse(docs.global));
  const AdwallV2Local local = AdwallV2Local::fromJson(boost::json::parse(docs.local));
  AdwallInitParams init;
  init.gameId = kGame;
  init.clientId = kClient;
  init.build = 100;
  init.country = "US";
  auto handler = std::make_shared<IdleHandler>();
  std::size_t entries = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto factory = std::make_unique<AdwallFactory>();
    AdwallFactoryAccess::prepare(*factory, handler, init, global, local);
    state.ResumeTiming();
    AdwallFactoryAccess::merge(*factory);
    state.PauseTiming();
    entries = 0;
    for (const auto& feature : factory->getFeatureQuestMap()) entries += feature.value.size();
    factory.reset();
    state.ResumeTiming();
  }
  state.counters["entries"] = static_cast<double>(entries);
}

BENCHMARK(BM_ParseGlobal)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseLocal)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Merge)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zarn

BENCHMARK_MAIN();
