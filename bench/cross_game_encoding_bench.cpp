// Writing and reading the Progress string that carries a player's quest progress between
// games, for progress maps of 1,000 and 10,000 entries (the cost should grow linearly with
// the entries: compare the per-entry figure "items_per_second" of the two sizes).
//
// Each entry is shaped like one the engine makes: a quest id, a status, and params holding
// the start game's id and a placement with a character that the writer escapes. Before the
// timing, each benchmark checks that reading the written text gives back the same map.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "src/zarn/models/adwallExternal/CrossGameEncoding.h"

namespace zarn {
namespace {

using ProgressMap = CrossGameEncoding::ProgressMap;

// Entries inserted in key order, so the map read back has the same order too.
ProgressMap makeProgress(std::int64_t entries) {
  std::vector<std::string> ids;
  for (std::int64_t i = 0; i < entries; ++i) ids.push_back("quest" + std::to_string(100000 + i));
  ProgressMap progress;
  for (std::int64_t i = 0; i < entries; ++i) {
    AdwallExternalProgressData entry;
    entry.id = ids[i];
    entry.status = i % 5;
    entry.params = std::vector<std::string>{std::to_string(1000 + i % 7),
                                            "main:slot" + std::to_string(i % 50)};
    progress.insert_or_assign(ids[i], std::move(entry));
  }
  return progress;
}

bool sameMap(const ProgressMap& a, const ProgressMap& b) {
  if (a.size() != b.size()) return false;
  auto other = b.begin();
  for (const auto& [key, value] : a) {
    if (key != other->key || value != other->value) return false;
    ++other;
  }
  return true;
}

// Skips the benchmark unless the written text reads back as the same map.
bool roundTripHolds(benchmark::State& state, const ProgressMap& progress) {
  const std::string text = CrossGameEncoding::encodeProgress(progress);
  const ProgressMap back = CrossGameEncoding::decodeProgress(text);
  if (sameMap(progress, back)) return true;
  state.SkipWithError("the Progress string did not read back as the same map");
  return false;
}

void BM_EncodeProgress(benchmark::State& state) {
  const ProgressMap progress = makeProgress(state.range(0));
  if (!roundTripHolds(state, progress)) return;
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string text = CrossGameEncoding::encodeProgress(progress);
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void BM_DecodeProgress(benchmark::State& state) {
  const ProgressMap progress = makeProgress(state.range(0));
  if (!roundTripHolds(state, progress)) return;
  const std::string text = CrossGameEncoding::encodeProgress(progress);
  for (auto _ : state) {
    ProgressMap decoded = CrossGameEncoding::decodeProgress(text);
    benchmark::DoNotOptimize(decoded);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

}  // namespace
}  // namespace zarn

// 1,000 and 10,000 entries, and twice each, so that a step in the cost per entry (the
// working set outgrowing a cache) shows apart from the growth with the entries.
void sizes(benchmark::internal::Benchmark* b) {
  for (const std::int64_t entries : {1000, 2000, 10000, 20000}) b->Arg(entries);
  b->Unit(benchmark::kMicrosecond);
}

BENCHMARK(zarn::BM_EncodeProgress)->Apply(sizes);
BENCHMARK(zarn::BM_DecodeProgress)->Apply(sizes);

BENCHMARK_MAIN();
