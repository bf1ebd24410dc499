// Feed extraction without the network: bytes in, items out.
#include <benchmark/benchmark.h>

#include <string>

#include "services/sources/egov_pubcomment.h"
#include "services/sources/rss_source.h"

namespace {

// The markup is written as entities, so each description reaches the feed as escaped HTML inside
// text rather than as child elements; the number i makes every description distinct.
std::string description(int i) {
  return "&lt;p&gt;金融商品取引法施行令の一部を改正する政令案等について、第" + std::to_string(i) +
         "回の公表です。改正の趣旨、施行期日、事業者に求められる対応の概要をお知らせします。&lt;br "
         "/&gt;"
         "詳しくは本文をご覧ください。&lt;/p&gt;";
}

// Builds an RSS 2.0 channel whose items differ only in their number, so the feed's size grows
// linearly with `items`.
std::string rss2_feed(int items) {
  std::string s =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\"><channel>"
      "<title>金融庁 新着情報</title><link>https://www.fsa.go.jp/</link>\n";
  // Counting from 1 to `items` inclusive yields exactly `items` item elements, the count the
  // benchmark below checks for.
  for (int i = 1; i <= items; ++i) {
    s += "<item><title>金融商品取引法施行令の改正について（第" + std::to_string(i) +
         "号）</title><link>https://www.fsa.go.jp/news/r8/sonota/20260521-" + std::to_string(i) +
         ".html</link><description>" + description(i) +
         "</description><pubDate>Thu, 21 May 2026 09:30:00 +0900</pubDate>"
         "<guid>https://www.fsa.go.jp/news/r8/" +
         std::to_string(i) +
         "</guid>"
         "<category>金融</category></item>\n";
  }
  return s + "</channel></rss>\n";
}

std::string atom_feed(int entries) {
  std::string s =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<feed xmlns=\"http://www.w3.org/2005/Atom\">"
      "<title>経済産業省</title><id>tag:meti</id><updated>2026-05-21T12:00:00+09:00</updated>\n";
  for (int i = 1; i <= entries; ++i) {
    // The literal is wider than int, so the sum cannot overflow: i = 7 gives "20260521007", used
    // in both the link and the id, so each entry's id is unique.
    const std::string n = std::to_string(20260521000 + i);
    s += "<entry><title>産業構造審議会 分科会の開催について（" + std::to_string(i) +
         "）</title><link rel=\"alternate\" href=\"https://www.meti.go.jp/press/2026/05/" + n +
         "/" + n + ".html\"/><id>urn:meti:press:" + n + "</id><summary type=\"html\">" +
         description(i) +
         "</summary><published>2026-05-21T10:00:00+09:00</published>"
         "<updated>2026-05-21T11:00:00+09:00</updated></entry>\n";
  }
  return s + "</feed>\n";
}

// The feed is built once, outside the timed loop, so only parsing is measured.
void BM_ParseRss2_50Items(benchmark::State& state) {
  const std::string bytes = rss2_feed(50);
  for (auto _ : state) {
    auto r = norta::sources::parse_feed(bytes, "金融庁", "省庁RSS", "金融", 50);
    // A wrong count marks the run as an error, so a parse that drops or merges items cannot pass
    // as a fast time.
    if (r.items.size() != 50) state.SkipWithError("wrong item count");
    benchmark::DoNotOptimize(r);
  }
  // The item and byte counts per iteration let the library report items/s and bytes/s.
  state.SetItemsProcessed(state.iterations() * 50);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_ParseRss2_50Items);

void BM_ParseAtom_100Entries(benchmark::State& state) {
  const std::string bytes = atom_feed(100);
  for (auto _ : state) {
    auto r = norta::sources::parse_feed(bytes, "経済産業省", "省庁RSS", "企業法務・産業政策", 100);
    if (r.items.size() != 100) state.SkipWithError("wrong item count");
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations() * 100);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_ParseAtom_100Entries);

}  // namespace

// Supplies main, which runs every benchmark registered above.
BENCHMARK_MAIN();
