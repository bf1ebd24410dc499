// A whole update run against the loopback world, every answer delayed as a distant server
// delays it. Each source has a server of its own and the sources fetch side by side, so the run
// can take no less than its slowest source's delays (its requests times the delay); what it
// takes beyond that is the rest of the pipeline (parsing, matching every item against the
// keywords read afresh from the store, rating and storing, in table order). The counter "ratio"
// is wall time over the slowest source's delays; the goal is at most 1.3. "vs_sum" is wall time
// over the sum of all delays, what a run one source at a time could not go below.
#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <string>

#include <benchmark/benchmark.h>

#include "db/database.h"
#include "net/http_client.h"
#include "services/adapter_table.h"
#include "services/fetcher.h"
#include "support/temp_dir.h"
#include "support/world.h"

namespace {

using namespace norta;
using Clock = std::chrono::steady_clock;

// Arguments: latency per answer in milliseconds, and 9 (the sources on by default) or 12.
void BM_WholeRun(benchmark::State& state) {
  const std::chrono::milliseconds latency(state.range(0));
  const bool all_twelve = state.range(1) == 12;
  testing::World world;
  world.set_latency(latency);
  const sources::Sites sites = world.sites();
  const services::AdapterTable adapters = services::default_adapters();

  double wall_total = 0;
  double latency_total = 0;
  double slowest_total = 0;
  double responses = 0;
  int articles = 0;
  for (auto _ : state) {
    // A fresh store each time, so every run stores its articles as a first run does.
    testing::TempDir dir;
    const db::Store store{dir.path(), std::nullopt};
    db::initialize_db(store);
    if (all_twelve) {
      for (const char* id : {"meti", "enecho", "sme"}) {
        db::set_app_state(store, std::string("source_enabled.") + id, "true");
      }
    }
    world.reset_requests();

    net::CurlHttpClient http;
    const auto start = Clock::now();
    const auto results = services::fetch_all_sources(store, http, sites, adapters);
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(wall);

    for (const auto& r : results) {
      if (!r.error_message.empty()) {
        state.SkipWithError((r.source_name + ": " + r.error_message).c_str());
        return;
      }
      articles += r.added_count;
    }
    wall_total += wall;
    std::map<std::string, int> per_source;
    for (const auto& request : world.requests()) {
      ++per_source[request.path.substr(1, request.path.find('/', 1) - 1)];
    }
    int most = 0;
    for (const auto& [id, count] : per_source) most = std::max(most, count);
    slowest_total += most * std::chrono::duration<double>(latency).count();
    responses += static_cast<double>(world.request_count());
    latency_total +=
        static_cast<double>(world.request_count()) * std::chrono::duration<double>(latency).count();
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["responses"] = responses / runs;
  state.counters["articles"] = articles / runs;
  state.counters["wall_s"] = wall_total / runs;
  state.counters["latency_sum_s"] = latency_total / runs;
  state.counters["slowest_s"] = slowest_total / runs;
  state.counters["overhead_ms"] = (wall_total - slowest_total) * 1000.0 / runs;
  if (slowest_total > 0) state.counters["ratio"] = wall_total / slowest_total;
  if (latency_total > 0) state.counters["vs_sum"] = wall_total / latency_total;
}
BENCHMARK(BM_WholeRun)
    ->ArgNames({"latency_ms", "sources"})
    ->Args({300, 9})
    ->Args({300, 12})
    ->Args({0, 12})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
