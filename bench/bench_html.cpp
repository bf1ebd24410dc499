// List-page extraction without the network: bytes in (decoded by the charset rule), dated
// entries out, on the two largest pages the agencies publish.
#include <benchmark/benchmark.h>

#include <string>

#include "services/sources/html_source.h"
#include "support/fixtures.h"

namespace {

using norta::sources::decode_body;
using norta::sources::extract_candidates;

// The Justice Ministry's list of some 440 dated entries, and the Tax Agency's 200 table rows.
// Served without a charset, so the detector reads every byte as it does for such pages.
void bytes_to_candidates(benchmark::State& state, const char* fixture, const char* origin,
                         const std::vector<std::string>& tags) {
  const std::string bytes = norta::testing::fixture_bytes(fixture);
  const int limit = static_cast<int>(state.range(0));
  std::size_t found = 0;
  for (auto _ : state) {
    const std::string page = decode_body(bytes, "text/html");
    auto entries = extract_candidates(page, origin, tags, {}, {"/EN/"}, limit);
    found = entries.size();
    benchmark::DoNotOptimize(entries);
  }
  state.counters["entries"] = static_cast<double>(found);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}

void BM_MojList440(benchmark::State& state) {
  bytes_to_candidates(state, "moj_list_info.html", "https://www.moj.go.jp",
                      {"li", "dd", "tr", "div"});
}
BENCHMARK(BM_MojList440)->Arg(30)->Arg(50)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_NtaNews200(benchmark::State& state) {
  bytes_to_candidates(state, "nta_news_index.htm", "https://www.nta.go.jp",
                      {"li", "dd", "tr", "div"});
}
BENCHMARK(BM_NtaNews200)->Arg(30)->Arg(50)->Arg(1000)->Unit(benchmark::kMillisecond);

// The decoding step alone, to tell its share from the extractor's.
void BM_DecodeMojList(benchmark::State& state) {
  const std::string bytes = norta::testing::fixture_bytes("moj_list_info.html");
  for (auto _ : state) benchmark::DoNotOptimize(decode_body(bytes, "text/html"));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_DecodeMojList)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
