/*
 * Seeds a store: the keyword table from a JSON seed file or the built-in copy, and sample articles
 * for development. Seeded keywords whose text is in the fixed primary list start switched on, and
 * all others start off. parse_seed accepts an object whose optional "keywords" array holds objects
 * with string "text" and "category". On a bad seed, load_initial_keywords logs and inserts
 * nothing, while seed_keywords throws and otherwise returns the seed sorted by category then text.
 * insert_dummy_articles_for_dev hands a team store to team::initialize and writes the samples into
 * a local file itself.
 */
#include "db/database.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "db/store_parts.h"
#include "db/team_store.h"
#include "log/logging.h"
#include "resources/embedded.h"

namespace norta::db {

namespace fs = std::filesystem;

// The keywords that start switched on when seeded; matching is on the exact text, so "電気事業法" and
// "電気事業法施行規則" are separate entries.
const std::array<std::string_view, 42> PRIMARY_KEYWORDS = {"会社法",
                                                           "民法",
                                                           "個人情報保護法",
                                                           "景品表示法",
                                                           "特定商取引法",
                                                           "消費者契約法",
                                                           "独占禁止法",
                                                           "下請法",
                                                           "フリーランス法",
                                                           "公益通報者保護法",
                                                           "労働基準法",
                                                           "労働安全衛生法",
                                                           "電子帳簿保存法",
                                                           "印紙税",
                                                           "外為法",
                                                           "不正競争防止法",
                                                           "著作権法",
                                                           "金融商品取引法",
                                                           "電気通信事業法",
                                                           "薬機法",
                                                           "製造物責任法",
                                                           "建設業法",
                                                           "資金決済法",
                                                           "再エネ特措法",
                                                           "電気事業法",
                                                           "電気事業法施行規則",
                                                           "FIT",
                                                           "FIP",
                                                           "太陽光発電",
                                                           "蓄電池",
                                                           "出力制御",
                                                           "事業計画認定",
                                                           "環境影響評価法",
                                                           "農地法",
                                                           "森林法",
                                                           "盛土規制法",
                                                           "廃棄物処理法",
                                                           "消費者庁",
                                                           "公正取引委員会",
                                                           "個人情報保護委員会",
                                                           "経済産業省",
                                                           "資源エネルギー庁"};

// Sample articles for a development store; insert_dummy_articles stores each with an empty memo
// and one shared creation and update time.
const std::array<DummyArticle, 5> DUMMY_ARTICLES = {{
    {3, "未読", "2026-05-15", "個人情報保護委員会", "パブリックコメント",
     "個人情報の保護に関する法律施行規則の一部を改正する規則（案）に関する意見募集",
     "漏えい等報告の対象範囲と報告期限の見直しを内容とする施行規則改正案が公表されました。"
     "委託先管理に関する記載も追加されています。意見募集は30日間の予定です。",
     "https://www.ppc.go.jp/", "個人情報保護法, 漏えい, 委託先, 施行規則",
     "監視キーワード「個人情報保護法」「漏えい」「施行規則」に合致",
     "・漏えい時の社内報告フローの確認\n・委託先との契約条項の見直し要否\n・プライバシーポリシーの"
     "改訂要否"},
    {3, "未読", "2026-05-10", "公正取引委員会 / 中小企業庁", "省令・ガイドライン",
     "下請代金支払遅延等防止法に関する運用基準の改正について",
     "価格転嫁に関する協議に応じない一方的な代金決定を違反行為の例として明記する運用基準の改正が公"
     "表されました。"
     "手形払いの取扱いも見直されます。",
     "https://www.jftc.go.jp/", "下請法, 価格転嫁, 運用基準",
     "監視キーワード「下請法」「価格転嫁」に合致",
     "・取引先との価格協議の記録方法の確認\n・支払条件と手形払いの見直し\n・購買部門への周知"},
    {2, "確認済み", "2026-05-08", "厚生労働省", "法改正",
     "労働安全衛生法の一部を改正する法律の施行期日について",
     "個人事業者等に対する安全衛生対策の推進を内容とする改正法の施行期日が定められました。"
     "段階的に施行される項目があります。",
     "https://www.mhlw.go.jp/", "労働安全衛生法, 施行, 安全衛生",
     "監視キーワード「労働安全衛生法」「施行」に合致",
     "・施行日と対象となる業務の確認\n・就業規則・安全衛生規程の改訂要否\n・現場部門への周知"},
    {2, "保留", "2026-04-25", "経済産業省 / 総務省", "ガイドライン",
     "AI事業者ガイドラインの更新版の公表について",
     "生成AIの開発・提供・利用に関する留意事項を追加したガイドラインの更新版が公表されました。"
     "契約時の確認事項のチェックリストも改訂されています。",
     "https://www.meti.go.jp/", "AI, ガイドライン, 生成AI, 契約",
     "監視キーワード「生成AI」「ガイドライン」に合致",
     "・社内AI利用規程との整合の確認\n・AIサービス利用契約の条項確認\n・情報システム部門との共有"},
    {1, "対応不要", "2026-04-18", "経済産業省", "法改正",
     "計量法施行令の一部を改正する政令について",
     "特定計量器の検定有効期間に関する規定を整備する政令改正が公表されました。"
     "事業者の手続に大きな変更はない見込みです。",
     "https://www.meti.go.jp/", "政令, 施行令, 計量", "監視キーワード「政令」「施行令」に合致",
     "・自社製品に特定計量器が含まれるかの確認\n・品質保証部門への共有\n・対応不要の記録"},
}};

// A linear search over the 42 entries comparing exact bytes, so "FIT" is on but "fit" or "ＦＩＴ"
// stays off.
bool is_primary_keyword(std::string_view text) {
  return std::find(PRIMARY_KEYWORDS.begin(), PRIMARY_KEYWORDS.end(), text) !=
         PRIMARY_KEYWORDS.end();
}

namespace {

// Without a configured path the built-in copy is used; a configured file that cannot be opened
// throws runtime_error. Binary mode hands the bytes to the JSON parser unchanged.
std::string read_seed_text(const Store& store) {
  if (!store.keywords_json) return std::string(resources::initial_keywords_json());
  std::ifstream in(*store.keywords_json, std::ios::binary);
  if (!in) throw std::runtime_error("the file cannot be read");
  std::ostringstream buf;
  buf << in.rdbuf();
  return buf.str();
}

// Parses the seed; a malformed file throws std::runtime_error naming the reason.
std::vector<std::pair<std::string, std::string>> parse_seed(const std::string& text) {
  const auto doc = nlohmann::json::parse(text);  // throws nlohmann::json::parse_error
  if (!doc.is_object()) throw std::runtime_error("the top-level value is not an object");
  std::vector<std::pair<std::string, std::string>> out;
  const auto it = doc.find("keywords");
  // A missing "keywords" key gives an empty seed rather than an error; for example "{}" seeds no
  // keywords.
  if (it == doc.end()) return out;
  if (!it->is_array()) throw std::runtime_error("\"keywords\" is not an array");
  // One bad element rejects the whole seed, named by its zero-based index: a numeric category in
  // the third element gives "element 2 lacks …". Duplicate entries are kept as given.
  for (std::size_t i = 0; i < it->size(); ++i) {
    const auto& el = (*it)[i];
    if (!el.is_object() || !el.contains("text") || !el.contains("category") ||
        !el["text"].is_string() || !el["category"].is_string()) {
      throw std::runtime_error("element " + std::to_string(i) +
                               " lacks a \"text\" or \"category\" string");
    }
    out.emplace_back(el["text"].get<std::string>(), el["category"].get<std::string>());
  }
  return out;
}

}  // namespace

void load_initial_keywords(Connection& conn, const Store& store) {
  // A configured file that no longer exists means no seeding and no warning, unlike an unreadable
  // or malformed one, which is logged.
  if (store.keywords_json && !fs::exists(*store.keywords_json)) return;
  const std::string where = store.keywords_json ? text::path_to_utf8(*store.keywords_json)
                                                : std::string("(built-in copy)");
  std::vector<std::pair<std::string, std::string>> seed;
  // JSON parse errors and the runtime_errors from reading and shape checks all derive from
  // std::exception, so every one lands in this catch.
  try {
    seed = parse_seed(read_seed_text(store));
  } catch (const std::exception& e) {
    // Start-up goes on with an empty keyword table, so the next start reads the file again.
    log::get_logger("database")
        ->warn("初期キーワードファイルを読み込めません: {} ({})", where, e.what());
    return;
  }
  // No transaction is opened here, so whether these rows are kept rests on the caller's
  // transaction.
  auto insert = conn.prepare("INSERT INTO keywords (text, category, enabled) VALUES (?, ?, ?)");
  for (const auto& [text, category] : seed) {
    insert.reset();
    insert.bind(1, text).bind(2, category).bind(3, std::int64_t{is_primary_keyword(text) ? 1 : 0});
    insert.run();
  }
}

void insert_dummy_articles(Connection& conn) {
  // One timestamp serves all rows as both created_at and updated_at. user_memo is the literal ''
  // in the SQL, so 14 columns take 13 placeholders.
  const std::string now = now_iso();
  auto s = conn.prepare(
      "INSERT INTO articles (title, summary, source, published_date, url, category, importance, "
      "hit_keywords, hit_reason, expected_checks, status, user_memo, created_at, updated_at) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, '', ?, ?)");
  for (const auto& d : DUMMY_ARTICLES) {
    s.reset();
    s.bind(1, d.title).bind(2, d.summary).bind(3, d.source).bind(4, d.published_date);
    s.bind(5, d.url).bind(6, d.category).bind(7, std::int64_t{d.importance});
    s.bind(8, d.hit_keywords).bind(9, d.hit_reason).bind(10, d.expected_checks);
    s.bind(11, d.status).bind(12, now).bind(13, now);
    s.run();
  }
}

std::optional<fs::path> resolve_keywords_json(const fs::path& base_dir) {
  // Only a file named KEYWORDS_JSON directly in base_dir counts, and an error while checking it is
  // treated as absent.
  const fs::path beside = base_dir / KEYWORDS_JSON;
  std::error_code ec;
  if (fs::exists(beside, ec)) return fs::absolute(beside, ec);
  return std::nullopt;
}

std::vector<Keyword> seed_keywords(const Store& store) {
  std::vector<Keyword> out;
  try {
    // Keywords built from the seed keep id 0 because they are not stored here.
    for (auto& [text, category] : parse_seed(read_seed_text(store))) {
      const int enabled = is_primary_keyword(text) ? 1 : 0;
      out.push_back(Keyword{0, std::move(text), std::move(category), enabled});
    }
  } catch (const nlohmann::json::exception& e) {
    throw std::runtime_error(e.what());
  }
  // Orders by category, then text, comparing bytes, as fetch_keywords' ORDER BY does. The stable
  // sort keeps exact duplicates in seed order.
  std::stable_sort(out.begin(), out.end(), [](const Keyword& a, const Keyword& b) {
    return a.category != b.category ? a.category < b.category : a.text < b.text;
  });
  return out;
}

void insert_dummy_articles_for_dev(const Store& store) {
  // A team store is seeded through team::initialize with its flag set; a local file gets the
  // samples inside one transaction, and nothing is kept unless commit is reached.
  if (store.team) {
    team::initialize(*store.team, store, true);
    return;
  }
  Connection conn(get_db_path(store));
  Transaction tx(conn, false);
  insert_dummy_articles(conn);
  tx.commit();
}

}  // namespace norta::db
