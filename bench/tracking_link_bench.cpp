// Building tracking links from hostile attribution values, as a configuration could carry
// them (the time is per link):
// - BM_ManyPlaceholders: a link of 185 to 200 KB holding N placeholders and N values, one
//   scan of the link per value (N = 11,031 is the largest case seen);
// - BM_DoublingValues: value i names placeholder i + 1 twice, so each value doubles the link;
//   the link is given up once it would pass 1 MiB, which bounds both the time and the memory.
// Before the timing, each benchmark checks the result it times.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "src/zarn/models/adwallExternal/TrackingLink.h"

namespace zarn {
namespace {

void BM_ManyPlaceholders(benchmark::State& state) {
  const auto count = static_cast<int>(state.range(0));
  std::string link;
  std::vector<std::string> values;
  // Padding brings the smaller counts to about the length of the largest link.
  const std::string padding(count < 10000 ? 185000 / count - 18 : 0, 'x');
  for (int n = 1; n <= count; ++n) {
    link += "&p=attrparam" + std::to_string(n) + padding;
    values.push_back("v" + std::to_string(n));
  }
  const std::optional<std::string> built = TrackingLink::fill(link, values);
  if (!built || built->find("attrparam") != std::string::npos) {
    state.SkipWithError("placeholders left unfilled");
    return;
  }
  for (auto _ : state) {
    std::optional<std::string> out = TrackingLink::fill(link, values);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * link.size()));
}

void BM_DoublingValues(benchmark::State& state) {
  std::vector<std::string> values;
  for (int i = 1; i <= 40; ++i) {
    const std::string next = "attrparam" + std::to_string(i + 1);
    values.push_back(next + next);
  }
  if (TrackingLink::fill("attrparam1", values)) {
    state.SkipWithError("a link past the limit was built");
    return;
  }
  for (auto _ : state) {
    std::optional<std::string> out = TrackingLink::fill("attrparam1", values);
    benchmark::DoNotOptimize(out);
  }
}

}  // namespace
}  // namespace zarn

BENCHMARK(zarn::BM_ManyPlaceholders)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(11031)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(zarn::BM_DoublingValues)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
