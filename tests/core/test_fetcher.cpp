/*
 * Tests fetch_all_sources and its detail helpers. They cover which sources run under the
 * "source_enabled.<id>" switches, the item limit, progress callbacks, error containment, keyword
 * matching, rating, storing, side-by-side adapters, cancel, the run time limit and a locked store.
 * FetcherTest gives each test a fresh store in a temporary directory, seeded with six keywords of
 * which five are enabled, plus a client that always fails and a FakeAdapters table that stands in
 * for every adapter kind. A test picks its sources with only(), sets answers by source id, runs,
 * and then checks SourceResult counts, stored articles and captured "fetcher" log lines. Timing
 * tests build their own table with answering() and Waiter instead.
 */
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "db/database.h"
#include "services/fetcher.h"
#include "services/run_report.h"
#include "services/storable_address.h"
#include "support/captured_log.h"
#include "support/temp_dir.h"
#include "text/utf8.h"

namespace norta::services {
namespace {

using sources::SourceItem;

// Source names a run yields when no switch is stored, in SOURCES order. The meti, enecho and sme
// entries are absent even though every entry is enabled in code, so those three are off by default
// at the user level.
const std::vector<std::string> DEFAULT_RUN = {
    "e-Gov パブリックコメント", "金融庁",   "デジタル庁", "厚生労働省", "個人情報保護委員会",
    "公正取引委員会",           "消費者庁", "国税庁",     "法務省"};

// Every request fails with FailureKind::other. The fake adapters never call it, so nothing in
// these tests depends on a real site.
class NoNetwork final : public net::HttpClient {
 public:
  net::HttpResponse get(const net::HttpRequest&) override {
    net::HttpResponse r;
    r.failure = net::FailureKind::other;
    r.description = "no network in this test";
    return r;
  }
};

// Builds an item whose defaults describe an HTML agency item from 法務省 in the 企業法務 category, with a
// fixed published date. Tests override only the fields they care about.
SourceItem item(std::string title, std::string summary, std::string url,
                std::string source = "法務省", std::string source_type = "省庁HTML",
                std::string category = "企業法務") {
  SourceItem it;
  it.title = std::move(title);
  // As a feed gives it: the summary is the publisher's own description.
  it.own_text = summary;
  // The move must come after the copy into own_text; in the other order own_text would receive a
  // moved-from string.
  it.summary = std::move(summary);
  it.source = std::move(source);
  it.url = std::move(url);
  it.category = std::move(category);
  it.source_type = std::move(source_type);
  it.published_date = "2026-05-01";
  return it;
}

// Stands in for every adapter: records each call and answers what the test set for the
// source's id (no items by default).
struct FakeAdapters {
  // One adapter call as seen by the fake: the source id and the item limit the run passed in.
  struct Call {
    std::string id;
    int max_items;
  };
  // The adapters of a run are called side by side.
  std::mutex mutex;
  // Filled under the mutex because adapters of one run call in from several threads. Tests read it
  // only after fetch_all_sources has returned.
  std::vector<Call> calls;
  // Keyed by source id, not by kind, so two rss sources can answer differently. Tests write it
  // only before a run starts, which is why reads in the adapter take no lock.
  std::map<std::string, std::function<AdapterOutput()>> answers;

  // Maps every kind in SOURCES to the same recording lambda. The lambda captures this, so the
  // FakeAdapters must outlive any run that uses the table.
  AdapterTable table() {
    AdapterTable t;
    for (const SourceEntry& e : SOURCES) {
      t[e.kind] = [this](const SourceEntry& entry, int max_items, net::HttpClient&,
                         const sources::Sites&) {
        {
          std::lock_guard lock(mutex);
          calls.push_back({entry.id, max_items});
        }
        const auto it = answers.find(entry.id);
        // With no answer set, the result is an empty AdapterOutput: no items, no reported type and
        // no error text.
        return it == answers.end() ? AdapterOutput{} : it->second();
      };
    }
    return t;
  }
  // In table order: the order of the calls themselves is not fixed.
  std::vector<std::string> called_ids() const {
    std::vector<std::string> out;
    for (const SourceEntry& e : SOURCES) {
      for (const Call& c : calls) {
        if (c.id == e.id) out.push_back(c.id);
      }
    }
    return out;
  }
};

// One progress callback invocation. The defaulted operator== lets whole sequences be compared with
// EXPECT_EQ.
struct Step {
  int current;
  int total;
  std::string name;
  std::string phase;
  bool operator==(const Step&) const = default;
};

class FetcherTest : public ::testing::Test {
 protected:
  // The schema must exist before keywords are saved. 特許 is saved disabled, so an item naming only
  // 特許 never counts as a hit in any test.
  void SetUp() override {
    db::initialize_db(store);
    // Store order: category, then text, by code point: 企業法務 before 法令名.
    db::save_keywords(store, {{0, "民法", "法令名", 1},
                              {0, "会社法", "法令名", 1},
                              {0, "商業登記", "法令名", 1},
                              {0, "法制審議会", "法令名", 1},
                              {0, "株主総会", "企業法務", 1},
                              {0, "特許", "法令名", 0}});
  }

  // Writes an explicit "true" or "false" switch for every entry, which overrides both default-on
  // and default-off sources. only({}) therefore switches everything off.
  void only(const std::vector<std::string>& ids) {
    for (const SourceEntry& e : SOURCES) {
      bool on = false;
      for (const auto& id : ids) on = on || id == e.id;
      db::set_app_state(store, "source_enabled." + e.id, on ? "true" : "false");
    }
  }

  // Builds a fresh adapter table on each call. The cancel pointer defaults to null, meaning no
  // stop flag.
  std::vector<SourceResult> run(const ProgressCallback& cb = {},
                                const std::atomic<bool>* cancel = nullptr) {
    return fetch_all_sources(store, http, sites, fakes.table(), cb, cancel);
  }

  // Runs raw SQL on a new connection. Tests use it to drop tables so that later reads or writes
  // fail.
  void exec(const char* sql) {
    auto conn = db::get_connection(store);
    conn.exec(sql);
  }

  testing::TempDir dir;
  // Members are initialised in declaration order, so dir already exists when store takes its path.
  db::Store store{dir.path(), std::nullopt};
  NoNetwork http;
  sources::Sites sites = sources::default_sites();
  FakeAdapters fakes;
};

// Pins the full source table: count, order, and each entry's fields. Only the three rss entries
// resolve to a feed URL.
TEST(SourceTable, EntriesInRunOrder) {
  struct Row {
    const char* id;
    const char* name;
    const char* kind;
    const char* type;
    const char* category;
    const char* feed;
  };
  const std::vector<Row> expected = {
      {"egov_pubcomment", "e-Gov パブリックコメント", "egov_pubcomment", "パブコメ", "制度改正",
       ""},
      {"fsa", "金融庁", "rss", "省庁RSS", "金融・開示・ガバナンス",
       "https://www.fsa.go.jp/fsaNewsListAll_rss2.xml"},
      {"digital", "デジタル庁", "rss", "省庁RSS", "デジタル・AI・行政手続",
       "https://www.digital.go.jp/rss/news.xml"},
      {"mhlw", "厚生労働省", "rss", "省庁RSS", "労務・社会保障",
       "https://www.mhlw.go.jp/stf/news.rdf"},
      {"meti", "経済産業省", "meti", "省庁RSS", "企業法務・産業政策", ""},
      {"ppc", "個人情報保護委員会", "ppc", "省庁HTML", "個人情報・情報管理", ""},
      {"jftc", "公正取引委員会", "jftc", "省庁HTML", "取引規制", ""},
      {"enecho", "資源エネルギー庁", "enecho", "省庁HTML", "再エネ・電力", ""},
      {"caa", "消費者庁", "caa", "省庁HTML", "取引規制・消費者法", ""},
      {"nta", "国税庁", "nta", "省庁HTML", "税務・会計", ""},
      {"moj", "法務省", "moj", "省庁HTML", "企業法務", ""},
      {"sme", "中小企業庁", "sme", "省庁HTML", "取引規制", ""},
  };
  ASSERT_EQ(SOURCES.size(), expected.size());
  const auto sites = sources::default_sites();
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const SourceEntry& e = SOURCES[i];
    SCOPED_TRACE(e.id);
    EXPECT_EQ(e.id, expected[i].id);
    EXPECT_EQ(e.name, expected[i].name);
    EXPECT_EQ(e.kind, expected[i].kind);
    EXPECT_EQ(e.source_type, expected[i].type);
    EXPECT_EQ(e.category, expected[i].category);
    // feed_url combines the entry with the site table; every non-rss entry gives an empty string.
    EXPECT_EQ(feed_url(e, sites), expected[i].feed);
    EXPECT_FALSE(e.description.empty());
    EXPECT_EQ(e.max_items, 30);
    EXPECT_TRUE(e.enabled);
  }
  // SOURCES[4] is the meti entry, whose description is checked word for word.
  EXPECT_EQ(SOURCES[4].description,
            "産業政策・通商・エネルギー等のニュースリリース（ATOM 優先、HTML 代替）。");
}

// Only the exact lowercase strings "true" and "false" change a switch. "True", "TRUE", "False" and
// an empty value all leave the source at its default.
TEST_F(FetcherTest, SourceSelectionFollowsTheSwitches) {
  struct Case {
    std::map<std::string, std::string> state;
    std::vector<std::string> names;
  };
  auto without = [](std::vector<std::string> v, const std::string& name) {
    std::erase(v, name);
    return v;
  };
  auto with_meti = DEFAULT_RUN;
  // Index 4 is meti's place in the table, after mhlw, so the expected names keep table order.
  with_meti.insert(with_meti.begin() + 4, "経済産業省");
  const std::vector<Case> cases = {
      {{}, DEFAULT_RUN},
      {{{"source_enabled.meti", "true"}}, with_meti},
      {{{"source_enabled.meti", "True"}}, DEFAULT_RUN},
      {{{"source_enabled.meti", "TRUE"}}, DEFAULT_RUN},
      {{{"source_enabled.fsa", "false"}}, without(DEFAULT_RUN, "金融庁")},
      {{{"source_enabled.fsa", "False"}}, DEFAULT_RUN},
      {{{"source_enabled.fsa", ""}}, DEFAULT_RUN},
      {{{"source_enabled.sme", "true"}, {"source_enabled.egov_pubcomment", "false"}},
       [&] {
         auto v = without(DEFAULT_RUN, "e-Gov パブリックコメント");
         v.push_back("中小企業庁");
         return v;
       }()},
  };
  // Each case gets its own store, so switches from one case cannot leak into the next.
  for (const Case& c : cases) {
    testing::TempDir d;
    const db::Store s{d.path(), std::nullopt};
    db::initialize_db(s);
    for (const auto& [k, v] : c.state) db::set_app_state(s, k, v);
    std::vector<Step> steps;
    FakeAdapters f;
    const auto results = fetch_all_sources(
        s, http, sites, f.table(),
        [&](int cur, int total, const std::string& name, const std::string& phase) {
          steps.push_back({cur, total, name, phase});
        });
    std::vector<std::string> names;
    for (const auto& r : results) names.push_back(r.source_name);
    EXPECT_EQ(names, c.names);
    // Each running source produces exactly two callbacks, start and done, and every callback
    // reports the number of running sources as its total.
    ASSERT_EQ(steps.size(), 2 * c.names.size());
    for (const Step& st : steps) EXPECT_EQ(st.total, static_cast<int>(c.names.size()));
  }
}

TEST_F(FetcherTest, EntryWithoutIdCountsAsOnAndCodeDisabledEntriesNeverRun) {
  // An empty id has no switch key and is treated as switched on.
  EXPECT_TRUE(detail::is_enabled_by_user(store, ""));
  std::vector<SourceEntry> table = {SOURCES[1], SOURCES[2]};
  table[0].enabled = false;
  // fsa is on by user default here but disabled in code, so only digital survives resolution.
  const auto run = detail::resolve_enabled_sources(store, table);
  ASSERT_EQ(run.size(), 1u);
  EXPECT_EQ(run[0].id, "digital");
}

// With no switches stored, each of the three default-off sources is logged once as skipped, in
// table order.
TEST_F(FetcherTest, SwitchedOffSourcesAreLoggedAsSkipped) {
  testing::CapturedLog log;
  run();
  std::vector<std::string> skips;
  for (const auto& m : log.messages("fetcher")) {
    // rfind with position 0 acts as a prefix test on the log line.
    if (m.rfind("スキップ", 0) == 0) skips.push_back(m);
  }
  EXPECT_EQ(skips, (std::vector<std::string>{"スキップ（ユーザー設定でOFF）: 経済産業省",
                                             "スキップ（ユーザー設定でOFF）: 資源エネルギー庁",
                                             "スキップ（ユーザー設定でOFF）: 中小企業庁"}));
}

// Only the exact values small, standard and large choose 10, 30 and 50 items. An empty,
// differently cased or unknown mode gives 30.
TEST_F(FetcherTest, FetchLimitModeSetsTheItemLimit) {
  const std::vector<std::pair<std::string, int>> cases = {
      {"", 30}, {"small", 10}, {"standard", 30}, {"large", 50}, {"Large", 30}, {"huge", 30}};
  only({"fsa", "moj"});
  for (const auto& [mode, limit] : cases) {
    SCOPED_TRACE(mode);
    db::set_app_state(store, "fetch_limit_mode", mode);
    EXPECT_EQ(detail::resolve_max_items(store), limit);
    // The same fakes serve every loop round, so the call log is cleared before each run to count
    // only that run's two calls.
    fakes.calls.clear();
    run();
    ASSERT_EQ(fakes.calls.size(), 2u);
    for (const auto& call : fakes.calls) EXPECT_EQ(call.max_items, limit);
  }
}

// Callbacks come in table order with a 1-based position. Each source's done arrives before the
// next source's start.
TEST_F(FetcherTest, CallbackBracketsEachSourceInOrder) {
  only({"fsa", "moj"});
  std::vector<Step> steps;
  run([&](int cur, int total, const std::string& name, const std::string& phase) {
    steps.push_back({cur, total, name, phase});
  });
  EXPECT_EQ(steps, (std::vector<Step>{{1, 2, "金融庁", "start"},
                                      {1, 2, "金融庁", "done"},
                                      {2, 2, "法務省", "start"},
                                      {2, 2, "法務省", "done"}}));
}

TEST_F(FetcherTest, NoSourceSwitchedOnGivesAnEmptyRunWithoutCallbacks) {
  only({});
  int calls = 0;
  // With nothing switched on, the run returns an empty result, never calls the progress callback
  // and never calls an adapter.
  const auto results = run([&](int, int, const std::string&, const std::string&) { ++calls; });
  EXPECT_TRUE(results.empty());
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(fakes.calls.empty());
}

// An exception thrown by one adapter becomes that source's error text, formatted as the exception
// type and its message, with zero counts. The other source stores normally.
TEST_F(FetcherTest, AdapterThatThrowsFailsOnlyItsSource) {
  only({"fsa", "moj"});
  fakes.answers["fsa"] = []() -> AdapterOutput { throw std::runtime_error("boom"); };
  fakes.answers["moj"] = [] {
    return AdapterOutput{{item("民法の改正", "", "https://moj.example/1")}, "", ""};
  };
  testing::CapturedLog log;
  const auto results = run();
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].error_message, "runtime_error: boom");
  EXPECT_EQ(results[0].fetched_count, 0);
  EXPECT_EQ(results[0].matched_count, 0);
  EXPECT_EQ(results[1].error_message, "");
  EXPECT_EQ(results[1].added_count, 1);

  bool logged = false;
  for (const auto& r : log.records()) {
    // The error log line joins the source name and what() with a newline.
    if (r.logger == "fetcher" && r.level == spdlog::level::err &&
        r.message == "ソース取得で例外: 金融庁\nboom") {
      logged = true;
    }
  }
  EXPECT_TRUE(logged);
}

TEST_F(FetcherTest, FailureThatIsNoStandardExceptionIsContainedToo) {
  only({"fsa"});
  // Throwing a plain int still gives the source a non-empty error message; its exact text is not
  // pinned.
  fakes.answers["fsa"] = []() -> AdapterOutput { throw 42; };
  const auto results = run();
  ASSERT_EQ(results.size(), 1u);
  EXPECT_FALSE(results[0].error_message.empty());
}

// The third AdapterOutput field is the adapter's error text. It is kept as is, and the items
// returned alongside it are still matched and stored.
TEST_F(FetcherTest, ErrorTextIsKeptAndItemsReturnedWithItAreStillStored) {
  only({"moj"});
  fakes.answers["moj"] = [] {
    return AdapterOutput{{item("会社法の改正", "", "https://moj.example/a")}, "", "HTTP 503"};
  };
  const auto results = run();
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].error_message, "HTTP 503");
  EXPECT_EQ(results[0].fetched_count, 1);
  EXPECT_EQ(results[0].added_count, 1);
}

// A callback that throws on every call is logged at error level each time and otherwise ignored.
// Both adapters still run and moj's hit is still stored.
TEST_F(FetcherTest, FailingCallbackChangesNothing) {
  only({"fsa", "moj"});
  fakes.answers["moj"] = [] {
    return AdapterOutput{{item("民法", "", "https://moj.example/1")}, "", ""};
  };
  testing::CapturedLog log;
  int calls = 0;
  const auto results = run([&](int, int, const std::string&, const std::string&) {
    ++calls;
    throw std::logic_error("receiver gone");
  });
  EXPECT_EQ(calls, 4);
  EXPECT_EQ(fakes.called_ids(), (std::vector<std::string>{"fsa", "moj"}));
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[1].added_count, 1);
  int start_lines = 0, done_lines = 0;
  for (const auto& r : log.records()) {
    if (r.logger != "fetcher" || r.level != spdlog::level::err) continue;
    start_lines += r.message.rfind("progress_callback (start) で例外\n", 0) == 0;
    done_lines += r.message.rfind("progress_callback (done) で例外\n", 0) == 0;
  }
  EXPECT_EQ(start_lines, 2);
  EXPECT_EQ(done_lines, 2);
}

// five hits five enabled keywords across its title and summary, one hits only 株主総会, and none holds
// only the disabled 特許, so two of three items match.
TEST_F(FetcherTest, StoredRecordsCarryHitsReasonAndRating) {
  only({"moj"});
  SourceItem five = item("民法・会社法・商業登記の見直し", "法制審議会の答申。株主総会への影響",
                         "https://moj.example/five");
  five.external_id = "ext-5";
  SourceItem one = item("株主総会のお知らせ", "", "https://moj.example/one");
  SourceItem none = item("特許の話", "関係なし", "https://moj.example/none");
  fakes.answers["moj"] = [&] { return AdapterOutput{{five, one, none}, "", ""}; };

  testing::CapturedLog log;
  const auto results = run();
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].fetched_count, 3);
  EXPECT_EQ(results[0].matched_count, 2);
  EXPECT_EQ(results[0].added_count, 2);

  std::map<std::string, db::Article> by_url;
  for (auto& a : db::fetch_articles(store)) by_url[a.url.value()] = a;
  ASSERT_EQ(by_url.size(), 2u);

  const db::Article& a5 = by_url.at("https://moj.example/five");
  // Hits are listed in keyword store order joined with 、, not in the order they appear in the
  // text.
  EXPECT_EQ(a5.hit_keywords, "株主総会、会社法、商業登記、民法、法制審議会");
  // The reason quotes only the first three hits, followed by the item's source in brackets.
  EXPECT_EQ(a5.hit_reason, "監視キーワード「株主総会」「会社法」「商業登記」に合致（法務省）");
  EXPECT_EQ(a5.importance, 3);  // 会社法 is a high word
  EXPECT_EQ(a5.external_id, "ext-5");
  EXPECT_EQ(a5.source_type, "省庁HTML");
  // New records take the default expected checks and the unread status.
  EXPECT_EQ(a5.expected_checks, db::EXPECTED_CHECKS_DEFAULT);
  EXPECT_EQ(a5.status, "未読");

  const db::Article& a1 = by_url.at("https://moj.example/one");
  EXPECT_EQ(a1.hit_keywords, "株主総会");
  EXPECT_EQ(a1.hit_reason, "監視キーワード「株主総会」に合致（法務省）");
  EXPECT_EQ(a1.importance, 1);  // お知らせ, and no high word
  EXPECT_EQ(a1.external_id, "");

  const auto lines = log.messages("fetcher");
  EXPECT_NE(
      std::find(lines.begin(), lines.end(),
                "ソース結果: 法務省 fetched=3 matched=2 added=2 skipped=0 error=0 err=(なし)"),
      lines.end());

  // A second run finds the same URLs stored.
  const auto again = run();
  // Stored URLs are not added again; each one counts as skipped instead.
  EXPECT_EQ(again[0].added_count, 0);
  EXPECT_EQ(again[0].skipped_count, 2);
}

TEST_F(FetcherTest, RecordTakesTheItemsOwnSourceAndType) {
  SourceItem it = item("t", "s", "u", "国土交通省", "パブコメ", "c");
  it.deadline = "2026-06-20T23:59:00";
  // build_record takes source and source_type from the item itself, and importance and reason from
  // the Rating it is given. All four hits go into hit_keywords, while the reason quotes three.
  const db::NewArticle r =
      detail::build_record(it, {"a", "b", "c", "d"}, Rating{2, REASON_PUBCOMMENT_NOT_LOW});
  EXPECT_EQ(r.source_type, "パブコメ");
  EXPECT_EQ(r.importance, 2);
  EXPECT_EQ(r.importance_reason, "パブリックコメント（低にしない）");
  EXPECT_EQ(r.hit_keywords, "a、b、c、d");
  EXPECT_EQ(r.hit_reason, "監視キーワード「a」「b」「c」に合致（国土交通省）");
  EXPECT_EQ(r.deadline, "2026-06-20T23:59:00");
}

// Matching looks only at the title, own_text and own_category. The summary and category may carry
// text added around the item, so keywords found only there must not count.
TEST_F(FetcherTest, OnlyTheItemsOwnWordsAreMatchedAndRated) {
  only({"moj"});
  // An agency page's item: the summary is the program's sentence on the title plus advice
  // naming 会社法 and 民法, the category the program's default. Neither may count.
  SourceItem advice_only = item("登記手数料の改定について",
                                "登記手数料の改定についての公表情報です。法務省の公表情報です。"
                                "会社法・民法・商業登記・法制審議会等への影響を確認してください。",
                                "https://moj.example/advice", "法務省", "省庁HTML", "民法");
  // Clearing own_text leaves the advice sentence in the summary alone, so advice_only has no hit
  // anywhere it is matched.
  advice_only.own_text.clear();
  // The copy keeps the advice-laden summary and the 民法 category, so a hit can come from its new
  // title alone.
  SourceItem in_title = advice_only;
  in_title.title = "商業登記規則の一部改正について";
  in_title.url = "https://moj.example/title";
  // A feed entry whose description names the keyword, and a call's own category line.
  SourceItem in_text = item("意見募集の結果", "会社法の改正に関する意見募集の結果です。",
                            "https://moj.example/text");
  SourceItem in_category = item("解説", "", "https://moj.example/category");
  in_category.own_category = "民法関係";
  fakes.answers["moj"] = [&] {
    return AdapterOutput{{advice_only, in_title, in_text, in_category}, "", ""};
  };
  // The seventh argument is a per-item appraisal callback. With one source it sees items in the
  // adapter's order, which is why seen[0] is advice_only.
  std::vector<std::pair<std::string, Appraisal>> seen;
  const auto results = fetch_all_sources(
      store, http, sites, fakes.table(), {}, nullptr,
      [&](const SourceEntry& entry, const SourceItem& it, const Appraisal& appraisal) {
        EXPECT_EQ(entry.id, "moj");
        seen.emplace_back(it.url, appraisal);
      });
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].fetched_count, 4);
  EXPECT_EQ(results[0].matched_count, 3);

  // The callback hears of every item, the dropped one without a rating.
  ASSERT_EQ(seen.size(), 4u);
  // The unmatched item is still reported, with empty hits and an empty optional rating.
  EXPECT_TRUE(seen[0].second.hits.empty());
  EXPECT_FALSE(seen[0].second.rating);

  std::map<std::string, db::Article> by_url;
  for (auto& a : db::fetch_articles(store)) by_url[a.url.value()] = a;
  ASSERT_EQ(by_url.size(), 3u);
  EXPECT_EQ(by_url.count("https://moj.example/advice"), 0u);
  const db::Article& title = by_url.at("https://moj.example/title");
  EXPECT_EQ(title.hit_keywords, "商業登記");
  // A high word in the title rates 3, and the reason names the word and where it was found.
  EXPECT_EQ(title.importance, 3);
  EXPECT_EQ(title.importance_reason, "「商業登記」（タイトル）");
  // The stored summary stays as the adapter made it.
  EXPECT_EQ(title.summary, advice_only.summary);
  const db::Article& text = by_url.at("https://moj.example/text");
  EXPECT_EQ(text.hit_keywords, "会社法");
  EXPECT_EQ(text.importance_reason, "「会社法」（概要）");
  const db::Article& category = by_url.at("https://moj.example/category");
  EXPECT_EQ(category.hit_keywords, "民法");
  EXPECT_EQ(category.importance, 2);  // a category is matched, never rated
  EXPECT_EQ(category.importance_reason, "該当語なし（標準）");
}

// The item's source field names the publisher and is never matched, so a keyword inside it gives
// no hit, no error and no stored article.
TEST_F(FetcherTest, SourceWithoutHitsNeverReachesTheStore) {
  only({"moj"});
  fakes.answers["moj"] = [] {
    // The keyword stands only in the publisher's name, which is not matched.
    return AdapterOutput{{item("お知らせ", "", "https://moj.example/x", "民法課")}, "", ""};
  };
  const auto results = run();
  EXPECT_EQ(results[0].fetched_count, 1);
  EXPECT_EQ(results[0].matched_count, 0);
  EXPECT_EQ(results[0].error_message, "");
  EXPECT_EQ(db::count_articles(store).total, 0);
}

// The second AdapterOutput field is the format the adapter reports using. It becomes the result's
// source_type, and an empty report falls back to 省庁RSS.
TEST_F(FetcherTest, MetiReportsTheFormatItUsed) {
  only({"meti"});
  for (const auto& [reported, expected] : std::vector<std::pair<std::string, std::string>>{
           {"省庁HTML", "省庁HTML"}, {"省庁RSS", "省庁RSS"}, {"", "省庁RSS"}}) {
    fakes.answers["meti"] = [r = reported] { return AdapterOutput{{}, r, ""}; };
    const auto results = run();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].source_type, expected);
  }
}

// fetch_one fails an rss entry with no feed path, or an entry of unknown kind, before looking up
// or calling any adapter.
TEST_F(FetcherTest, FeedEntryWithoutPathAndUnknownKindAreFailuresWithoutACall) {
  SourceEntry feed = SOURCES[1];
  feed.feed_path.clear();
  SourceEntry odd = SOURCES[1];
  odd.kind = "gopher";
  for (const auto& [entry, error] : std::vector<std::pair<SourceEntry, std::string>>{
           {feed, "feed_url 未設定（公式RSS未提供）"}, {odd, "未対応の kind: gopher"}}) {
    const SourceResult r = detail::fetch_one(entry, store, http, sites, fakes.table());
    EXPECT_EQ(r.error_message, error);
    EXPECT_EQ(r.fetched_count, 0);
  }
  EXPECT_TRUE(fakes.calls.empty());
}

// The appraisal callback throwing for one item counts as one error and drops that item; the other
// item is still matched and stored.
TEST_F(FetcherTest, ItemWhoseMatchingFailsIsCountedAndDropped) {
  only({"moj"});
  fakes.answers["moj"] = [] {
    return AdapterOutput{
        {item("民法", "", "https://moj.example/1"), item("会社法", "", "https://moj.example/2")},
        "",
        ""};
  };
  testing::CapturedLog log;
  const auto results =
      fetch_all_sources(store, http, sites, fakes.table(), {}, nullptr,
                        [](const SourceEntry&, const SourceItem& it, const Appraisal&) {
                          if (it.title == "民法") throw std::runtime_error("broken item");
                        });
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].error_count, 1);
  EXPECT_EQ(results[0].matched_count, 1);
  EXPECT_EQ(results[0].added_count, 1);
  EXPECT_EQ(results[0].error_message, "");  // error_count alone does not fail the source
  int lines = 0;
  for (const auto& m : log.messages("fetcher")) {
    // The log line names the source, then carries the exception text after a newline.
    lines += m.rfind("照合・組立てで例外 source=法務省\n", 0) == 0;
  }
  EXPECT_EQ(lines, 1);
}

// The keywords are read with the settings. A store that cannot be read later (locked by another
// program, or worse) costs no item its matching: the keywords in hand serve, even after a save
// that could not be read back.
TEST_F(FetcherTest, KeywordsInHandServeWhenTheStoreCannotBeReadAgain) {
  only({"moj"});
  fakes.answers["moj"] = [this] {
    // The save moves the store's keywords past the list read at start, so the run tries to re-read
    // them. The table drop makes that read fail, and matching goes on with the original six
    // keywords; 電子署名法 plays no part.
    db::save_keywords(store, {{0, "電子署名法", "法令名", 1}});
    exec("DROP TABLE keywords");
    return AdapterOutput{
        {item("民法", "", "https://moj.example/1"), item("会社法", "", "https://moj.example/2")},
        "",
        ""};
  };
  testing::CapturedLog log;
  const auto results = run();
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].error_count, 0);
  EXPECT_EQ(results[0].matched_count, 2);
  EXPECT_EQ(results[0].added_count, 2);
  bool warned = false;
  for (const auto& m : log.messages("fetcher")) {
    warned = warned || m.rfind("保存されたキーワードを読み直せませんでした", 0) == 0;
  }
  EXPECT_TRUE(warned);
}

// fsa's adapter drops the articles table, and both sources' records then fail to store. Each
// failure is counted in store_failed_count and error_count, and the database error is logged once
// per source.
TEST_F(FetcherTest, StoreFailureCountsEveryRecordAndIsLogged) {
  only({"fsa", "moj"});
  fakes.answers["fsa"] = [this] {
    exec("DROP TABLE articles");
    return AdapterOutput{{item("民法", "", "https://fsa.example/1")}, "", ""};
  };
  fakes.answers["moj"] = [] {
    return AdapterOutput{{item("民法", "", "https://moj.example/1")}, "", "HTTP 500"};
  };
  testing::CapturedLog log;
  const auto results = run();
  ASSERT_EQ(results.size(), 2u);
  // The source itself worked: the loss is the store's, counted and not hidden.
  EXPECT_EQ(results[0].error_message, "");
  EXPECT_EQ(results[0].matched_count, 1);
  EXPECT_EQ(results[0].added_count, 0);
  EXPECT_EQ(results[0].store_failed_count, 1);
  EXPECT_EQ(results[0].error_count, 1);
  // moj's own adapter error text survives next to the store failure.
  EXPECT_EQ(results[1].error_message, "HTTP 500");
  EXPECT_EQ(results[1].store_failed_count, 1);
  int lines = 0;
  for (const auto& m : log.messages("fetcher")) {
    lines += m.rfind("DB保存で例外 source=", 0) == 0 &&
             m.find("no such table: articles") != std::string::npos;
  }
  EXPECT_EQ(lines, 2);
}

// A whitespace-only URL still matches, but it counts as a bad address rather than an error and is
// not stored.
TEST_F(FetcherTest, AMatchedItemWithoutAnAddressIsCountedAsABadAddress) {
  only({"moj"});
  fakes.answers["moj"] = [] {
    return AdapterOutput{
        {item("民法", "", "  "), item("会社法", "", "https://moj.example/2")}, "", ""};
  };
  const auto results = run();
  EXPECT_EQ(results[0].matched_count, 2);
  EXPECT_EQ(results[0].added_count, 1);
  EXPECT_EQ(results[0].bad_address_count, 1);
  EXPECT_EQ(results[0].error_count, 0);
  EXPECT_EQ(results[0].error_message, "");
}

// fsa finishes before the keyword exists and has no hit. The list saved in fsa's done callback is
// then picked up when moj's item is matched.
TEST_F(FetcherTest, KeywordSavedDuringTheRunAppliesToLaterSources) {
  only({"fsa", "moj"});
  fakes.answers["fsa"] = [] {
    return AdapterOutput{{item("電子署名法の改正", "", "https://fsa.example/1")}, "", ""};
  };
  fakes.answers["moj"] = [] {
    return AdapterOutput{{item("電子署名法の改正", "", "https://moj.example/1")}, "", ""};
  };
  const auto results = run([&](int cur, int, const std::string&, const std::string& phase) {
    // Saving happens inside the progress callback, on the run's own store handle.
    if (cur == 1 && phase == "done") db::save_keywords(store, {{0, "電子署名法", "法令名", 1}});
  });
  EXPECT_EQ(results[0].matched_count, 0);
  EXPECT_EQ(results[1].matched_count, 1);
}

// The save inside the first item's appraisal takes effect for the second item of the same source,
// so only one of two identical-looking items matches.
TEST_F(FetcherTest, KeywordSavedBetweenTwoItemsAppliesFromTheNextItem) {
  only({"fsa"});
  fakes.answers["fsa"] = [] {
    return AdapterOutput{{item("電子署名法の改正", "", "https://fsa.example/1"),
                          item("電子署名法の施行", "", "https://fsa.example/2")},
                         "",
                         ""};
  };
  int seen = 0;
  const auto results = fetch_all_sources(
      store, http, sites, fakes.table(), {}, nullptr,
      [&](const SourceEntry&, const sources::SourceItem&, const Appraisal& appraisal) {
        if (++seen == 1) {
          EXPECT_FALSE(appraisal.rating);
          db::save_keywords(store, {{0, "電子署名法", "法令名", 1}});
        } else {
          EXPECT_TRUE(appraisal.rating);
        }
      });
  EXPECT_EQ(seen, 2);
  EXPECT_EQ(results[0].matched_count, 1);
}

// Another copy of the program saves over its own handle and connection, with no call into this
// process: the running cache still reads the new list at its next item.
TEST_F(FetcherTest, KeywordSaveByAnotherProgramIsSeenByARunningCache) {
  // The cache starts with the six keywords from SetUp, the disabled one included.
  detail::KeywordCache cache(store);
  ASSERT_EQ(cache.current().size(), 6u);
  const db::Store other{store.base_dir, std::nullopt};
  {
    auto conn = db::get_connection(other);
    // Raw SQL on a second handle replaces the list and bumps keyword_generation. That bump is what
    // the cache checks to decide whether to read again.
    conn.exec(
        "BEGIN IMMEDIATE;"
        "DELETE FROM keywords;"
        "INSERT INTO keywords (text, category, enabled) VALUES ('電子署名法', '法令名', 1);"
        "UPDATE keyword_generation SET generation = generation + 1;"
        "COMMIT");
  }
  ASSERT_EQ(cache.current().size(), 1u);
  EXPECT_EQ(cache.current()[0].text, "電子署名法");

  // A save through db::save_keywords on the other handle is seen just the same.
  db::save_keywords(other, {{0, "民法", "法令名", 1}, {0, "会社法", "法令名", 1}});
  EXPECT_EQ(cache.current().size(), 2u);
}

// ---- side by side, stop and time limit ----

// An adapter that waits, as a transfer waits for a slow site: until the run stops its transfers
// (the client's cancel flag), or, when `ignore_stop`, until the test lets it go.
struct Waiter {
  // Shared between the Waiter and every copy of its adapter, so the test can release an adapter
  // that is still running after the run has returned.
  std::shared_ptr<std::atomic<bool>> release = std::make_shared<std::atomic<bool>>(false);

  Adapter adapter(bool ignore_stop) const {
    return [release = release, ignore_stop](const SourceEntry&, int, net::HttpClient& http,
                                            const sources::Sites&) {
      // The client handed to the adapter exposes the run's stop flag. When it is null, only
      // release ends the wait.
      const std::atomic<bool>* stop = http.cancel_flag();
      while (!release->load() && (ignore_stop || stop == nullptr || !stop->load())) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      return AdapterOutput{{}, "", "cancelled"};
    };
  }
};

// Every kind answers at once with one 民法 hit whose URL is built from the source id and whose
// source is the entry's name. by_kind then replaces whole kinds, so an "rss" override covers fsa,
// digital and mhlw together.
AdapterTable answering(std::map<std::string, Adapter> by_kind) {
  AdapterTable t;
  for (const SourceEntry& e : SOURCES) {
    t[e.kind] = [](const SourceEntry& entry, int, net::HttpClient&, const sources::Sites&) {
      return AdapterOutput{
          {item("民法の改正", "", "https://" + entry.id + ".example/1", entry.name)}, "", ""};
    };
  }
  for (auto& [kind, adapter] : by_kind) t[kind] = std::move(adapter);
  return t;
}

TEST_F(FetcherTest, AdaptersRunSideBySide) {
  // Each of the two adapters waits until the other has started: one at a time, the first
  // would wait in vain and fail.
  only({"fsa", "moj"});
  std::atomic<int> entered{0};
  const Adapter meet = [&entered](const SourceEntry& entry, int, net::HttpClient&,
                                  const sources::Sites&) {
    ++entered;
    // The ten-second bound lets a one-at-a-time run end with the "alone" error instead of hanging.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (entered.load() < 2 && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (entered.load() < 2) return AdapterOutput{{}, "", "alone"};
    return AdapterOutput{
        {item("民法の改正", "", "https://" + entry.id + ".example/1", entry.name)}, "", ""};
  };
  const auto results =
      fetch_all_sources(store, http, sites, answering({{"rss", meet}, {"moj", meet}}));
  ASSERT_EQ(results.size(), 2u);
  for (const SourceResult& r : results) {
    EXPECT_EQ(r.error_message, "") << r.source_name;
    EXPECT_EQ(r.added_count, 1) << r.source_name;
  }
}

// The first done callback sets cancel while digital is still waiting. fsa and moj have already
// finished, so only they are reported and stored.
TEST_F(FetcherTest, CancelKeepsTheSourcesFetchedBeforeItAndEndsTheOthers) {
  // 金融庁 and 法務省 answer at once; デジタル庁 waits for its site until the run stops.
  only({"fsa", "digital", "moj"});
  Waiter slow;
  AdapterTable table = answering({});
  const Adapter quick_rss = table.at("rss");
  const Adapter waiting = slow.adapter(false);
  table["rss"] = [quick_rss, waiting](const SourceEntry& entry, int n, net::HttpClient& h,
                                      const sources::Sites& s) {
    return entry.id == "digital" ? waiting(entry, n, h, s) : quick_rss(entry, n, h, s);
  };
  std::atomic<bool> cancel{false};
  std::vector<Step> steps;
  testing::CapturedLog log;
  const auto results = fetch_all_sources(
      store, http, sites, table,
      [&](int cur, int total, const std::string& name, const std::string& phase) {
        steps.push_back({cur, total, name, phase});
        if (phase == "done") cancel = true;
      },
      &cancel);
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].source_name, "金融庁");
  EXPECT_EQ(results[1].source_name, "法務省");
  EXPECT_EQ(results[1].added_count, 1);  // what had arrived is stored
  EXPECT_EQ(db::fetch_articles(store).size(), 2u);
  // moj keeps its table position 3 in the callback even though digital, number 2, never completes.
  EXPECT_EQ(steps.back(), (Step{3, 3, "法務省", "done"}));
  bool noted = false;
  for (const auto& r : log.records()) {
    // The log line counts processed sources against those that were switched on.
    noted = noted || r.message == "更新確認を中断しました（2/3 ソース処理済み）";
  }
  EXPECT_TRUE(noted);
}

// The eighth argument caps the whole run at 300 ms. Both stuck sources still appear in the
// results, each with the time-limit message and a timeout class; fsa keeps its stored hit.
TEST_F(FetcherTest, TimeLimitEndsTheSourcesStillFetching) {
  // デジタル庁 waits until the run stops its transfers; 厚生労働省 ignores even that, and the
  // run returns without it all the same.
  only({"fsa", "digital", "mhlw"});
  Waiter stoppable;
  Waiter hanging;
  AdapterTable table = answering({});
  const Adapter quick_rss = table.at("rss");
  const Adapter waits = stoppable.adapter(false);
  const Adapter hangs = hanging.adapter(true);
  table["rss"] = [=](const SourceEntry& entry, int n, net::HttpClient& h, const sources::Sites& s) {
    if (entry.id == "digital") return waits(entry, n, h, s);
    if (entry.id == "mhlw") return hangs(entry, n, h, s);
    return quick_rss(entry, n, h, s);
  };
  const auto results =
      fetch_all_sources(store, http, sites, table, {}, nullptr, {}, std::chrono::milliseconds(300));
  // Lets the hanging adapter's loop end once the run has already returned.
  hanging.release->store(true);
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[0].error_message, "");
  EXPECT_EQ(results[0].added_count, 1);
  for (std::size_t i : {1u, 2u}) {
    SCOPED_TRACE(results[i].source_name);
    EXPECT_EQ(results[i].error_message,
              "RunTimeout: the update run timed out (run time limit=300ms)");
    EXPECT_EQ(results[i].network_failure, net::NetworkClass::timeout);
  }
  // The default limit is 130 seconds, and run_time_limit_text renders any limit into the message.
  EXPECT_EQ(run_time_limit_text(RUN_TIME_LIMIT),
            "RunTimeout: the update run timed out (run time limit=130s)");
}

// Another program holds the store locked while the run stores (the lock taken after the
// settings and keywords were read, as when it starts mid-run): each source waits at most its
// store bound, every item it could not keep is counted, and the source itself is done. Once
// the lock is gone the next source stores as usual.
TEST_F(FetcherTest, StoreLockedByAnotherProgramCountsEachItemAndTheSourceIsDone) {
  only({"fsa", "moj"});
  fakes.answers["fsa"] = [] {
    return AdapterOutput{{item("民法の改正", "", "https://fsa.example/1"),
                          item("会社法の改正", "", "https://fsa.example/2"),
                          item("特許の話", "", "https://fsa.example/3")},
                         "",
                         ""};
  };
  fakes.answers["moj"] = [] {
    return AdapterOutput{{item("民法の改正", "", "https://moj.example/1")}, "", ""};
  };
  std::optional<db::Connection> holder;
  const auto started = std::chrono::steady_clock::now();
  const auto results = fetch_all_sources(
      store, http, sites, fakes.table(),
      [&](int current, int, const std::string&, const std::string& phase) {
        // The exclusive lock is taken at fsa's start and dropped at its done. The ninth argument
        // bounds each source's wait for the store at 300 ms, so fsa gives up within its bound and
        // moj, coming later, stores normally.
        if (current == 1 && phase == PHASE_START) {
          holder.emplace(db::get_db_path(store));
          holder->exec("BEGIN EXCLUSIVE");
        }
        if (current == 1 && phase == PHASE_DONE) holder.reset();
      },
      nullptr, {}, RUN_TIME_LIMIT, std::chrono::milliseconds(300));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4));
  ASSERT_EQ(results.size(), 2u);
  const SourceResult& r = results[0];
  EXPECT_EQ(r.error_message, "");
  EXPECT_EQ(r.matched_count, 2);
  EXPECT_EQ(r.added_count, 0);
  EXPECT_EQ(r.error_count, 2);
  EXPECT_EQ(r.store_failed_count, 2);
  // The per-source report line shows added, existing and failed counts separated by ideographic
  // spaces.
  EXPECT_NE(source_report_lines(r).find("追加  0\u3000既存  0\u3000保存失敗 2"), std::string::npos)
      << source_report_lines(r);
  EXPECT_EQ(results[1].added_count, 1);
  EXPECT_EQ(results[1].store_failed_count, 0);
  EXPECT_EQ(db::fetch_articles(store).size(), 1u);
}

// The window closes while a source waits for the locked store: the wait ends at once rather
// than after its bound, and what could not be kept is still counted.
TEST_F(FetcherTest, CancelEndsTheWaitForALockedStore) {
  only({"moj"});
  fakes.answers["moj"] = [] {
    return AdapterOutput{{item("民法の改正", "", "https://moj.example/1")}, "", ""};
  };
  std::atomic<bool> cancel{false};
  std::optional<db::Connection> holder;
  std::thread closer;
  const auto started = std::chrono::steady_clock::now();
  const auto results = fetch_all_sources(
      store, http, sites, fakes.table(),
      [&](int, int, const std::string&, const std::string& phase) {
        // The lock is taken when the source starts. The closer thread sets cancel after 300 ms,
        // far inside the 60 s store bound, so the ten-second check proves the cancel ended the
        // wait.
        if (phase != PHASE_START) return;
        holder.emplace(db::get_db_path(store));
        holder->exec("BEGIN EXCLUSIVE");
        closer = std::thread([&cancel] {
          std::this_thread::sleep_for(std::chrono::milliseconds(300));
          cancel = true;
        });
      },
      &cancel, {}, RUN_TIME_LIMIT, std::chrono::seconds(60));
  // Joined before the assertions so the thread never outlives the cancel flag it writes.
  closer.join();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].matched_count, 1);
  EXPECT_EQ(results[0].store_failed_count, 1);
}

// A store whose settings cannot be read makes fetch_all_sources throw DatabaseError before any
// adapter runs.
TEST_F(FetcherTest, SettingsReadFailureLeavesTheRun) {
  exec("DROP TABLE app_state");
  EXPECT_THROW(run(), db::DatabaseError);
  EXPECT_TRUE(fakes.calls.empty());
}

}  // namespace
}  // namespace norta::services

namespace norta::services {
namespace {

// Addresses must be http or https in any case and within the length bound; javascript: forms and
// an over-long path are refused. Long titles are cut to MAX_STORED_TITLE_CHARS code points.
TEST_F(FetcherTest, OnlyWebAddressesThatFitAreStoredAndTitlesAreCut) {
  only({"moj"});
  // A title is cut before it is matched: a word past the cut gives no hit.
  const std::string hit_past_cut = std::string(500, 'x') + "民法";
  const std::string long_title = "民法" + std::string(600, 'x');
  fakes.answers["moj"] = [&] {
    return AdapterOutput{
        {item("民法 1", "", "JavaScript:alert(1)"), item("民法 2", "", "httpjavascript:alert(1)"),
         item("民法 3", "", "https://moj.example/" + std::string(2048, 'a')),
         item("民法 4", "", "HTTPS://moj.example/ok"),
         item(long_title, "", "http://moj.example/long-title"),
         item(hit_past_cut, "", "http://moj.example/hit-past-cut"),
         item("特許 5", "", "javascript:void(0)")},
        "",
        ""};
  };
  testing::CapturedLog log;
  const auto results = run();
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].fetched_count, 7);
  // The three that hit and cannot be stored are counted apart; the two that miss (one only past
  // the title's cut) are not.
  EXPECT_EQ(results[0].matched_count, 5);
  EXPECT_EQ(results[0].bad_address_count, 3);
  EXPECT_EQ(results[0].added_count, 2);
  EXPECT_EQ(results[0].error_count, 0);
  EXPECT_EQ(results[0].store_failed_count, 0);
  EXPECT_NE(source_report_lines(results[0]).find("\n    不正なアドレスのため除外 3 件"),
            std::string::npos);
  int dropped = 0;
  for (const auto& m : log.messages("fetcher"))
    dropped += m.find("保存できないURL") != std::string::npos;
  EXPECT_EQ(dropped, 3);
  std::map<std::string, std::string> stored;
  for (const db::Article& a : db::fetch_articles(store)) stored[a.url.value_or("")] = a.title;
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored["HTTPS://moj.example/ok"], "民法 4");
  EXPECT_EQ(text::cp_length(stored["http://moj.example/long-title"]), db::MAX_STORED_TITLE_CHARS);
}

// A call the portal extends comes again with its new deadline: the run counts it on its line.
TEST_F(FetcherTest, AMovedDeadlineIsCountedOnTheSourcesLine) {
  only({"egov_pubcomment"});
  std::string deadline = "2026-12-20T23:59:00";
  fakes.answers["egov_pubcomment"] = [&] {
    SourceItem call =
        item("民法の一部を改正する法律案", "所管：法務省",
             "https://public-comment.e-gov.go.jp/pcm/detail?id=1", "法務省", "パブコメ");
    call.deadline = deadline;
    return AdapterOutput{{call}, "", ""};
  };
  // The first run stores the call. The second sees the same URL with a later deadline: it counts
  // it as skipped, counts the deadline change and stores the new deadline.
  ASSERT_EQ(run().at(0).added_count, 1);
  deadline = "2027-01-10T17:00:00";
  const auto results = run();
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].skipped_count, 1);
  EXPECT_EQ(results[0].deadline_changed_count, 1);
  EXPECT_NE(source_report_lines(results[0]).find("\u3000締切変更 1"), std::string::npos);
  EXPECT_EQ(db::fetch_articles(store).at(0).deadline, deadline);
  // A third run with an unchanged deadline counts no change.
  EXPECT_EQ(run().at(0).deadline_changed_count, 0);  // the same deadline again
}

TEST(StorableAddress, OnlyAbsoluteWebAddressesWithAHostAndNoBlanks) {
  // The 18-character prefix plus 2030 letters makes exactly 2048 characters, the longest accepted.
  // One more character is refused.
  const std::string at_limit = "https://a.example/" + std::string(2048 - 18, 'a');
  const struct {
    std::string url;
    bool storable;
  } cases[] = {
      {"https://www.moj.go.jp/a/b.html?x=1#f", true},
      {"http://127.0.0.1:8080/x", true},
      {"http://[::1]/x", true},
      {"https://www.nta.go.jp/お知らせ/一覧.html", true},  // as published; a browser encodes it
      {"https://a.example/100%", true},                    // a stray percent sign, likewise
      {"  https://a.example/trimmed  ", true},
      {at_limit, true},
      {at_limit + "a", false},
      {"", false},
      {"https://", false},
      {"https:///path", false},
      {"https:a.example/x", false},
      {"//a.example/x", false},
      {"/relative/x.html", false},
      {"ftp://a.example/x", false},
      {"httpx://a.example/x", false},
      {"https://a.example/a b", false},
      {"https://a.example/a\r\nb", false},
      {"https://a.example/a\tb", false},
      {std::string("https://a.example/a\0b", 21), false},
      {"https://a.example/\x7f", false},
      {"https://a ex.example/", false},
  };
  // Spaces at the ends are trimmed, while interior blanks, control characters, an embedded NUL and
  // DEL are refused. The NUL case uses an explicit length so the string keeps its NUL. Raw
  // non-ASCII text and a stray percent sign pass unencoded, and the scheme must be http or https
  // followed by // and a host.
  for (const auto& c : cases) {
    EXPECT_EQ(detail::storable_address(c.url), c.storable) << c.url;
  }
}

}  // namespace
}  // namespace norta::services
