/*
 * Tests humanize_error and short_source_name. humanize_error maps a raw fetch error text to a
 * fixed reason and action by trying ordered rules, and keeps the raw text alongside them.
 * short_source_name replaces known source names with fixed short forms. RULES holds the expected
 * texts for each rule number, so cases name a rule instead of repeating its wording.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "services/error_messages.h"

namespace norta::services {
namespace {

// The expected reason and action of one rule. Both are compared exactly, so any wording change in
// humanize_error must be copied here.
struct Rule {
  const char* reason;
  const char* action;
};

// Indexed by rule number, 1 to 10.
const Rule RULES[] = {
    {"", ""},
    {"接続先サイト側で通信が切断されたか、応答がありませんでした。",
     "時間をおいて再試行してください。不要な場合は「取得設定」で一時的にOFFにできます。"},
    {"接続に時間がかかり、取得を中断しました。",
     "時間をおいて再度お試しください。ネットワークが安定している環境で試すと改善する場合があります"
     "。"},
    {"接続先サイト側で通信が切断されました。",
     "サイト側の混雑・アクセス制限・社内ネットワーク制限の可能性があります。時間をおいて再試行して"
     "ください。"},
    {"接続先サイトが自動取得を制限している可能性があります。", "公式サイトを直接ご確認ください。"},
    {"取得先ページが移動または削除された可能性があります。",
     "公式サイトのURL変更を確認してください。"},
    {"接続先サーバーで一時的なエラーが発生しています。", "時間をおいて再度お試しください。"},
    {"取得先ページの構造が変わった可能性があります。", "更新版をお待ちください。"},
    {"接続先サイトのドメイン名を解決できませんでした。", "ネットワーク接続をご確認ください。"},
    {"接続先サイトの安全な通信を確立できませんでした。", "時間をおいて再度お試しください。"},
    {"取得中にエラーが発生しました。",
     "時間をおいて再度お試しください。繰り返し失敗する場合は「取得設定」でそのソースを一時的にOFFに"
     "できます。"},
};

// An empty text gives no record, not the catch-all rule 10.
TEST(HumanizeError, EmptyTextGivesNoRecord) {
  EXPECT_FALSE(humanize_error("").has_value());
}

// A text that matches several rules takes the lowest-numbered one: a read time-out with HTTP 503
// gives 2, and an SSL text naming getaddrinfo gives 8. Most markers ignore case (TIMEOUT,
// FORBIDDEN), but items=0 does not. Rule 1 needs both halves to have failed. Status codes match as
// digit runs anywhere, so items=500 counts as a 5xx.
TEST(HumanizeError, RulesAndTheirPrecedence) {
  struct Case {
    const char* raw;
    int rule;
  };
  const std::vector<Case> cases = {
      // 1: two-way failures, whatever the inner errors
      {"第一候補失敗: HTTP 404 / 第二候補: items=0", 1},
      {"両候補とも失敗（timed out / HTTP 503）", 1},
      {"RSS失敗: timed out / HTML失敗: HTTP 403", 1},
      {"rss失敗 + Html失敗", 1},
      {"RSS失敗: HTTP 404", 5},  // one half only: the later rules decide
      {"HTML失敗: 構造変更", 7},
      // 2: time-outs, whatever else the text holds
      {"HTTPSConnectionPool: Read timed out. (read timeout=20) HTTP 503", 2},
      {"ConnectTimeoutError 10054", 2},
      {"TIMEOUT", 2},
      {"HTMLタイムアウト", 2},
      // 3: connection cut
      {"ConnectionResetError(10054, '既存の接続はリモート ホストに強制的に切断されました。')", 3},
      {"('Connection aborted.', RemoteDisconnected)", 3},
      {"CONNECTIONRESET by peer", 3},
      {"WinError 10054", 3},
      {"接続が切断されました", 3},
      {"connection reset by peer", 10},  // the marker has no blank
      // 4 to 6: status codes, anywhere in the text
      {"HTTP 403", 4},
      {"403 Forbidden / 404", 4},
      {"FORBIDDEN", 4},
      {"HTTP 404", 5},
      {"Not Found", 5},
      {"HTTP 404 500", 5},
      {"HTTP 500", 6},
      {"HTTP 502", 6},
      {"HTTP 503", 6},
      {"HTTP 504", 6},
      {"items=500 件を超えました", 6},  // a digit run in another sense still counts
      {"SSL handshake failed, HTTP 503", 6},
      // 7: page changed
      {"feed_url 未設定（公式RSS未提供）", 7},
      {"items=0", 7},
      {"ニュース項目を抽出できず", 7},
      {"構造変更の可能性", 7},
      {"ITEMS=0", 10},  // case-sensitive marker
      // 8 and 9
      {"[Errno 11001] getaddrinfo failed", 8},
      {"[Errno -2] Name or service not known", 8},
      {"NameResolutionError", 8},
      {"Could not resolve host: getaddrinfo() thread failed to start", 8},
      {"SSL: CERTIFICATE_VERIFY_FAILED", 9},
      {"peer certificate cannot be authenticated", 9},
      {"ssl connect error getaddrinfo", 8},
      // 10: anything else
      {"未対応の kind: gopher", 10},
      {"DB保存エラー: database is locked", 10},
      {"x", 10},
  };
  // SCOPED_TRACE tags each failure with its raw text. The ASSERT ends the test before an empty
  // optional could be dereferenced.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raw);
    const auto h = humanize_error(c.raw);
    ASSERT_TRUE(h.has_value());
    EXPECT_EQ(h->reason, RULES[c.rule].reason);
    EXPECT_EQ(h->action, RULES[c.rule].action);
    EXPECT_EQ(h->raw, c.raw);
  }
}

// The lookup is exact: a trailing space or a partial name falls through unchanged, some names map
// to themselves, and an empty name stays empty.
TEST(ShortSourceName, TableAndFallThrough) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"e-Gov パブリックコメント", "e-Gov"},
      {"個人情報保護委員会", "個人情報委"},
      {"公正取引委員会", "公取委"},
      {"資源エネルギー庁", "資源エネ庁"},
      {"中小企業庁", "中企庁"},
      {"経済産業省", "経産省"},
      {"厚生労働省", "厚労省"},
      {"国土交通省", "国交省"},
      {"農林水産省", "農水省"},
      {"金融庁", "金融庁"},
      {"デジタル庁", "デジタル庁"},
      {"環境省", "環境省"},
      {"金融庁 ", "金融庁 "},
      {"経済産業", "経済産業"},
      {"", ""},
  };
  for (const auto& [full, expected] : cases) EXPECT_EQ(short_source_name(full), expected) << full;
}

}  // namespace
}  // namespace norta::services
