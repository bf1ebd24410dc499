// Generated hostile pages and feeds up to the 32 MiB body cap: each must be read, or refused,
// in time linear in its size. "peak_rss_mib" is the process's peak resident memory so far;
// "above_empty_x" is that peak less the resident memory after reading an empty page, as a
// multiple of the body. Both mean something per case only when one case runs per process
// (--benchmark_filter).
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <fstream>
#include <string>

#include "net/http_client.h"
#include "services/sources/egov_pubcomment.h"
#include "services/sources/html_prescan.h"
#include "services/sources/html_source.h"
#include "services/sources/meti_source.h"

namespace {

using namespace norta::sources;

constexpr const char* ORIGIN = "https://www.example.go.jp";

double peak_rss_mib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

double resident_mib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}

std::string fill(std::string_view head, std::string_view unit, std::size_t bytes) {
  std::string out(head);
  while (out.size() + unit.size() <= bytes) out += unit;
  return out;
}

// The shapes: nesting just under the parse bound then a flat list; a long list of dated
// entries; undated press links whose date must come from the text before them; a list whose
// every entry leaves a font element open; bold and a link misnested around a block, repeated.
std::string page(int shape, std::size_t bytes) {
  switch (shape) {
    case 3:
      return fill("<ul>",
                  "<li><font color=red>NEW 2026/05/01 <a href=/n/1.html>お知らせの見出し</a></li>",
                  bytes);
    case 4:
      return fill("", "<b><div>x</b>", bytes);
    case 5:
      return fill("", "<a href=/a><div>x</a>", bytes);
    case 0: {
      std::string deep;
      for (int i = 0; i < 190; ++i) deep += "<div>";
      return fill(deep, "<li>令和8年5月1日 <a href=/a>お知らせ</a></li>", bytes);
    }
    case 1:
      return fill("<ul>", "<li>2026/05/01 <a href=/n/1.html>お知らせの見出し</a></li>", bytes);
    default:
      return fill("<p>2026年5月1日</p>",
                  "<li><a href='/x#/press/2026/05/20260501/a.html'>発表資料のタイトル</a></li>",
                  bytes);
  }
}

// The resident memory once an empty page has been read, so that what the reader keeps of it
// is not counted against the page.
double empty_page_rss_mib() {
  benchmark::DoNotOptimize(extract_candidates("", ORIGIN));
  benchmark::DoNotOptimize(meti::parse_press_html("<p></p>", 50));
  return resident_mib();
}

void report(benchmark::State& state, std::size_t bytes, double base_mib) {
  const double body_mib = static_cast<double>(bytes) / (1024.0 * 1024.0);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
  state.counters["body_mib"] = body_mib;
  state.counters["peak_rss_mib"] = peak_rss_mib();
  state.counters["above_empty_x"] = (peak_rss_mib() - base_mib) / body_mib;
}

// Shape in range(0), body size in KiB in range(1), entry limit in range(2) (a limit above the
// entry count reads the page to its last entry); pages over the parse cap are refused.
void BM_HostileListPage(benchmark::State& state) {
  const std::string html =
      page(static_cast<int>(state.range(0)), static_cast<std::size_t>(state.range(1)) * 1024);
  const double base = empty_page_rss_mib();
  std::size_t found = 0;
  for (auto _ : state) {
    const std::string refusal = detail::page_refusal(html);
    if (refusal.empty()) {
      auto entries = extract_candidates(html, ORIGIN, default_item_tags(), {}, {},
                                        static_cast<int>(state.range(2)));
      found = entries.size();
      benchmark::DoNotOptimize(entries);
    }
    benchmark::DoNotOptimize(refusal);
  }
  state.counters["entries"] = static_cast<double>(found);
  report(state, html.size(), base);
}
BENCHMARK(BM_HostileListPage)
    ->ArgsProduct({{0, 1}, {1024, 2047, 32768}, {50}})
    ->ArgsProduct({{1, 3}, {2047}, {1000000}})
    ->ArgsProduct({{4, 5}, {2047}, {50}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// The misnested shapes given to the reader without the estimate before it: the tree builder's
// own nesting bound must refuse them as quickly.
void BM_HostileListPageUnscanned(benchmark::State& state) {
  const std::string html =
      page(static_cast<int>(state.range(0)), static_cast<std::size_t>(state.range(1)) * 1024);
  const double base = empty_page_rss_mib();
  std::size_t found = 0;
  for (auto _ : state) {
    auto entries = extract_candidates(html, ORIGIN, default_item_tags(), {}, {}, 50);
    found = entries.size();
    benchmark::DoNotOptimize(entries);
  }
  state.counters["entries"] = static_cast<double>(found);
  report(state, html.size(), base);
}
BENCHMARK(BM_HostileListPageUnscanned)
    ->ArgsProduct({{4, 5}, {2047}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_HostileMetiPress(benchmark::State& state) {
  const std::string html = page(2, static_cast<std::size_t>(state.range(0)) * 1024);
  const double base = empty_page_rss_mib();
  for (auto _ : state) {
    if (detail::page_refusal(html).empty()) {
      auto items = meti::parse_press_html(html, 50);
      benchmark::DoNotOptimize(items);
    }
  }
  report(state, html.size(), base);
}
BENCHMARK(BM_HostileMetiPress)->Arg(1024)->Arg(2047)->Unit(benchmark::kMillisecond)->Iterations(1);

// A description repeating the contact marker without a colon, and a feed at the body cap.
void BM_HostileEgovDescription(benchmark::State& state) {
  const std::string text = fill("", "問合せ先", static_cast<std::size_t>(state.range(0)) * 1024);
  for (auto _ : state) benchmark::DoNotOptimize(detail::egov_fields(text));
  report(state, text.size(), resident_mib());
}
BENCHMARK(BM_HostileEgovDescription)->Arg(720)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_HostileEgovFeed(benchmark::State& state) {
  const std::string feed =
      fill(
          "<?xml version='1.0'?><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#' "
          "xmlns='http://purl.org/rss/1.0/'>",
          "<item><title>案件</title><link>https://e.example/pcm?id=1</link><description>"
          "問合せ先問合せ先問合せ先</description></item>",
          norta::net::MAX_BODY_BYTES - 16) +
      "</rdf:RDF>";
  const double base = resident_mib();
  for (auto _ : state) benchmark::DoNotOptimize(parse_egov_feed(feed));
  report(state, feed.size(), base);
}
BENCHMARK(BM_HostileEgovFeed)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
