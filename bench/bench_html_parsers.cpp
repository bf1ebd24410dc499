// The HTML parsers at hand, bare: gumbo building its whole tree, libxml2's HTML parser fed in
// chunks with callbacks that keep nothing (the floor of any reader built on it), and the list
// readers' own parser building its compact tree; then the steps of a list read one by one. Run one
// case per process (--benchmark_filter) for "peak_rss_mib" to mean that case alone.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <gumbo.h>
#include <libxml/HTMLparser.h>

#include <algorithm>
#include <string>

#include "services/sources/html_document.h"
#include "services/sources/html_prescan.h"
#include "services/sources/html_source.h"
#include "services/sources/html_tree.h"
#include "support/fixtures.h"

namespace {

// ru_maxrss is the process's high-water mark in kilobytes on Linux, and dividing by 1024 gives
// MiB; because it never falls, it also includes the memory of earlier cases run in the same
// process.
double peak_rss_mib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Appends a unit only while it still fits whole, so the result is at most `bytes` long and never
// ends inside a unit; the list is never closed.
std::string dense_list(std::size_t bytes) {
  std::string out = "<ul>";
  const std::string unit = "<li>2026/05/01 <a href=/n/1.html>お知らせの見出し</a></li>";
  while (out.size() + unit.size() <= bytes) out += unit;
  return out;
}

// Builds the page once per case, before timing: 0 is the ministry page passed through the charset
// decoding, and any other value is the dense list of 2047 KiB.
std::string page_for(int which) {
  if (which == 0) {
    return norta::sources::decode_body(norta::testing::fixture_bytes("moj_list_info.html"),
                                       "text/html");
  }
  return dense_list(2047 * 1024);
}

void report(benchmark::State& state, std::size_t bytes) {
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
  state.counters["peak_rss_mib"] = peak_rss_mib();
}

// range(0): 0 the 440-entry ministry page, 1 a dense 2 MiB list.
void BM_GumboTree(benchmark::State& state) {
  const std::string html = page_for(static_cast<int>(state.range(0)));
  // Setting max_errors to 0 keeps gumbo from recording parse errors, so the timing covers building
  // the tree rather than collecting errors.
  GumboOptions options = kGumboDefaultOptions;
  options.max_errors = 0;
  for (auto _ : state) {
    GumboOutput* out = gumbo_parse_with_options(&options, html.data(), html.size());
    benchmark::DoNotOptimize(out);
    // Freeing each tree inside the loop keeps the trees from piling up, so the peak shows one
    // tree, not the sum of all iterations.
    gumbo_destroy_output(&kGumboDefaultOptions, out);
  }
  report(state, html.size());
}
BENCHMARK(BM_GumboTree)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Filled by the SAX callbacks during a parse; it is reset on each iteration, so the reported
// figures come from the last parse only.
struct Counts {
  std::size_t elements = 0;
  std::size_t text_bytes = 0;
};

void BM_Libxml2Sax(benchmark::State& state) {
  const std::string html = page_for(static_cast<int>(state.range(0)));
  htmlSAXHandler sax{};
  // The lambdas capture nothing, so they convert to plain function pointers; they reach the counts
  // through the context's _private pointer, which is set after the context is created.
  sax.startElement = [](void* ctx, const xmlChar*, const xmlChar**) {
    ++static_cast<Counts*>(static_cast<htmlParserCtxtPtr>(ctx)->_private)->elements;
  };
  sax.characters = [](void* ctx, const xmlChar*, int len) {
    static_cast<Counts*>(static_cast<htmlParserCtxtPtr>(ctx)->_private)->text_bytes +=
        static_cast<std::size_t>(len);
  };
  // The page is fed in 64 KiB slices, as a streamed body would arrive; the last slice takes only
  // what remains, for example 100 KiB gives 64 KiB and then 36 KiB.
  constexpr std::size_t CHUNK = 64 * 1024;
  Counts counts;
  for (auto _ : state) {
    counts = {};
    htmlParserCtxtPtr ctx =
        htmlCreatePushParserCtxt(&sax, nullptr, nullptr, 0, nullptr, XML_CHAR_ENCODING_UTF8);
    // Suppressing errors and warnings keeps reporting out of the timing, and NONET stops the
    // parser from touching the network.
    htmlCtxtUseOptions(ctx, HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
    ctx->_private = &counts;
    for (std::size_t at = 0; at < html.size(); at += CHUNK) {
      const std::size_t n = std::min(CHUNK, html.size() - at);
      htmlParseChunk(ctx, html.data() + at, static_cast<int>(n), 0);
    }
    // The terminating call with the flag set to 1 ends the document and flushes anything still
    // buffered; it has to come before the context is freed.
    htmlParseChunk(ctx, nullptr, 0, 1);
    htmlFreeParserCtxt(ctx);
  }
  state.counters["elements"] = static_cast<double>(counts.elements);
  report(state, html.size());
}
BENCHMARK(BM_Libxml2Sax)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_CompactTree(benchmark::State& state) {
  const std::string html = page_for(static_cast<int>(state.range(0)));
  std::size_t nodes = 0;
  for (auto _ : state) {
    // Both the document and its count are rebuilt on each iteration, so the counter reports the
    // size of the compact tree for the last parse.
    const norta::sources::detail::HtmlDocument doc(html);
    nodes = doc.node_count();
    benchmark::DoNotOptimize(nodes);
  }
  state.counters["nodes"] = static_cast<double>(nodes);
  report(state, html.size());
}
BENCHMARK(BM_CompactTree)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_PageRefusal(benchmark::State& state) {
  const std::string html = page_for(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(norta::sources::detail::page_refusal(html));
  report(state, html.size());
}
BENCHMARK(BM_PageRefusal)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_TreeIndex(benchmark::State& state) {
  const std::string html = page_for(static_cast<int>(state.range(0)));
  // The document is parsed once, outside the loop, so only building the index over it is timed.
  const norta::sources::detail::HtmlDocument doc(html);
  for (auto _ : state) {
    const norta::sources::detail::TreeIndex index(doc);
    benchmark::DoNotOptimize(index.size());
  }
  report(state, html.size());
}
BENCHMARK(BM_TreeIndex)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Times the charset decoding alone, the step that page_for runs before the other cases on page 0.
void BM_DecodeBody(benchmark::State& state) {
  const std::string bytes = norta::testing::fixture_bytes("moj_list_info.html");
  for (auto _ : state) {
    benchmark::DoNotOptimize(norta::sources::decode_body(bytes, "text/html"));
  }
  report(state, bytes.size());
}
BENCHMARK(BM_DecodeBody)->Unit(benchmark::kMillisecond);

}  // namespace

// Supplies main, which runs every registered case; use a filter to run one case per process.
BENCHMARK_MAIN();
