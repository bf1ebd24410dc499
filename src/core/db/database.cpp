#include "db/database.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "db/search_index.h"
#include "db/source_runs.h"
#include "log/logging.h"
#include "resources/embedded.h"
#include "text/japan_time.h"
#include "text/time.h"
#include "text/utf8.h"
#include "text/web_address.h"

#include <sqlite3.h>

namespace norta::db {

namespace fs = std::filesystem;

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

// The three tables as first created; the migration adds the last five columns of `articles`.
const char* const SCHEMA_SQL = R"SQL(
CREATE TABLE IF NOT EXISTS articles (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    title TEXT NOT NULL,
    summary TEXT,
    source TEXT,
    published_date TEXT,
    url TEXT,
    category TEXT,
    importance INTEGER DEFAULT 2,
    hit_keywords TEXT,
    hit_reason TEXT,
    expected_checks TEXT,
    status TEXT DEFAULT '未読',
    user_memo TEXT DEFAULT '',
    created_at TEXT,
    updated_at TEXT
);
CREATE TABLE IF NOT EXISTS keywords (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    text TEXT NOT NULL,
    category TEXT NOT NULL DEFAULT 'キーワード',
    enabled INTEGER NOT NULL DEFAULT 1
);
CREATE TABLE IF NOT EXISTS app_state (
    key TEXT PRIMARY KEY,
    value TEXT
);
CREATE TABLE IF NOT EXISTS deleted_urls (
    url TEXT PRIMARY KEY
);
)SQL";

// The shown text of each list column as an SQL expression, by the column's id. The importance
// marks "■中", "▲高" and "▼低" stand in code-point order, so their rank replaces the text.
struct ColumnSortKey {
  std::string_view column;
  std::string_view sql;
};
constexpr std::array<ColumnSortKey, 7> COLUMN_SORT_KEYS = {{
    {"importance", "CASE WHEN importance = 3 THEN 1 WHEN importance = 1 THEN 2 ELSE 0 END"},
    {"date", "COALESCE(published_date, '')"},
    {"category", "COALESCE(category, '')"},
    {"source", "COALESCE(source, '')"},
    {"title", "title"},
    {"keywords", "COALESCE(hit_keywords, '')"},
    {"status", "COALESCE(status, '未読')"},
}};

// Look-up indexes, none of which stores a value of its own; each is created when missing at
// every start. The URL serves the duplicate check of upsert_articles. The others serve the
// article list: the store's order alone, and each filter followed by that order, each holding
// the status as well, so that the list's ids and its unread count come from the index alone.
constexpr std::array<const char*, 6> INDEX_SQL = {
    "CREATE INDEX IF NOT EXISTS idx_articles_url ON articles(url)",
    "CREATE INDEX IF NOT EXISTS idx_articles_order "
    "ON articles(importance DESC, published_date DESC, id, status)",
    "CREATE INDEX IF NOT EXISTS idx_articles_status "
    "ON articles(status, importance DESC, published_date DESC, id)",
    "CREATE INDEX IF NOT EXISTS idx_articles_source "
    "ON articles(source, importance DESC, published_date DESC, id, status)",
    "CREATE INDEX IF NOT EXISTS idx_articles_source_type "
    "ON articles(source_type, importance DESC, published_date DESC, id, status)",
    // The open calls: a range of deadlines, few rows, ordered after they are found.
    "CREATE INDEX IF NOT EXISTS idx_articles_deadline "
    "ON articles(deadline, importance DESC, published_date DESC, id, status)",
};

// Tables beside `articles`, each created when missing. The address keys let the duplicate test
// and the memory of deleted addresses compare addresses as a browser would (see
// text::web_address_key); they are computed by the program, never by a function of the schema,
// so the sqlite3 shell and older copies read and write the store as before. The keys are not
// unique: duplicates stored by older versions stay as they are. The deadline changes keep what
// a later run replaced.
constexpr std::array<const char*, 6> SIDE_TABLE_SQL = {
    "CREATE TABLE IF NOT EXISTS article_url_keys ("
    "article_id INTEGER PRIMARY KEY, url_key TEXT NOT NULL)",
    "CREATE INDEX IF NOT EXISTS idx_article_url_keys_key ON article_url_keys(url_key)",
    "CREATE TABLE IF NOT EXISTS deleted_url_keys (url TEXT PRIMARY KEY, url_key TEXT NOT NULL)",
    "CREATE INDEX IF NOT EXISTS idx_deleted_url_keys_key ON deleted_url_keys(url_key)",
    "CREATE TABLE IF NOT EXISTS deadline_changes ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, article_id INTEGER NOT NULL, old_deadline TEXT, "
    "new_deadline TEXT, seen_at TEXT NOT NULL)",
    "CREATE INDEX IF NOT EXISTS idx_deadline_changes_article ON deadline_changes(article_id, id)",
};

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

bool is_primary_keyword(std::string_view text) {
  return std::find(PRIMARY_KEYWORDS.begin(), PRIMARY_KEYWORDS.end(), text) !=
         PRIMARY_KEYWORDS.end();
}

namespace {

// See keywords_generation.
std::atomic<std::uint64_t> keyword_writes{0};

std::string now_iso() {
  return text::local_iso_timestamp(std::chrono::system_clock::now());
}

// Building the search index of a large older store takes a while at start; the log says so.
void log_search_index_repair(const SearchIndexRepair& repair) {
  if (!repair.created && repair.indexed == 0 && repair.removed == 0) return;
  auto logger = log::get_logger("database");
  if (repair.created) {
    logger->info("検索索引を作成しました（{}件、{} ms）", repair.indexed, repair.took.count());
  } else {
    logger->info("検索索引を補いました（追加 {}件、削除 {}件、{} ms）", repair.indexed,
                 repair.removed, repair.took.count());
  }
}

// Commits on request; the connection's destructor rolls back anything left open.
class Transaction final {
 public:
  Transaction(Connection& conn, bool immediate) : conn_(conn) {
    conn_.exec(immediate ? "BEGIN IMMEDIATE" : "BEGIN");
  }
  void commit() { conn_.exec("COMMIT"); }

 private:
  Connection& conn_;
};

// Column positions of an article row, resolved by name once per statement.
struct ArticleColumns {
  int id, title, summary, source, published_date, url, category, importance, hit_keywords,
      hit_reason, expected_checks, status, user_memo, created_at, updated_at, source_type,
      external_id, fetched_at, importance_reason, deadline, previous_deadline;

  explicit ArticleColumns(const Statement& s)
      : id(s.index_of("id")),
        title(s.index_of("title")),
        summary(s.index_of("summary")),
        source(s.index_of("source")),
        published_date(s.index_of("published_date")),
        url(s.index_of("url")),
        category(s.index_of("category")),
        importance(s.index_of("importance")),
        hit_keywords(s.index_of("hit_keywords")),
        hit_reason(s.index_of("hit_reason")),
        expected_checks(s.index_of("expected_checks")),
        status(s.index_of("status")),
        user_memo(s.index_of("user_memo")),
        created_at(s.index_of("created_at")),
        updated_at(s.index_of("updated_at")),
        source_type(s.index_of("source_type")),
        external_id(s.index_of("external_id")),
        fetched_at(s.index_of("fetched_at")),
        importance_reason(s.index_of("importance_reason")),
        deadline(s.index_of("deadline")),
        previous_deadline(optional_index(s, "previous_deadline")) {}

  // Only the reads by id join the deadline changes.
  static int optional_index(const Statement& s, std::string_view column) {
    try {
      return s.index_of(column);
    } catch (const DatabaseError&) {
      return -1;
    }
  }

  Article read(const Statement& s) const {
    Article a;
    a.id = s.int_at(id);
    a.title = s.text_at(title);
    a.summary = s.optional_text_at(summary);
    a.source = s.optional_text_at(source);
    a.published_date = s.optional_text_at(published_date);
    a.url = s.optional_text_at(url);
    a.category = s.optional_text_at(category);
    a.importance = s.optional_int_at(importance);
    a.hit_keywords = s.optional_text_at(hit_keywords);
    a.hit_reason = s.optional_text_at(hit_reason);
    a.expected_checks = s.optional_text_at(expected_checks);
    a.status = s.optional_text_at(status);
    a.user_memo = s.optional_text_at(user_memo);
    a.created_at = s.optional_text_at(created_at);
    a.updated_at = s.optional_text_at(updated_at);
    a.source_type = s.optional_text_at(source_type);
    a.external_id = s.optional_text_at(external_id);
    a.fetched_at = s.optional_text_at(fetched_at);
    a.importance_reason = s.optional_text_at(importance_reason);
    a.deadline = s.optional_text_at(deadline);
    if (previous_deadline >= 0) a.previous_deadline = s.optional_text_at(previous_deadline);
    return a;
  }
};

void migrate_v2(Connection& conn) {
  std::vector<std::string> columns;
  {
    auto s = conn.prepare("PRAGMA table_info(articles)");
    while (s.step()) columns.push_back(s.get_text("name"));
  }
  // Rows stored before a column existed read the empty text in the first three and NULL in
  // the rating's reason and the deadline, which older rows simply do not have.
  struct AddedColumn {
    const char* name;
    const char* type;
  };
  static constexpr AddedColumn ADDED[] = {{"source_type", "TEXT DEFAULT ''"},
                                          {"external_id", "TEXT DEFAULT ''"},
                                          {"fetched_at", "TEXT DEFAULT ''"},
                                          {"importance_reason", "TEXT"},
                                          {"deadline", "TEXT"}};
  for (const AddedColumn& column : ADDED) {
    if (std::find(columns.begin(), columns.end(), column.name) != columns.end()) continue;
    conn.exec(std::string("ALTER TABLE articles ADD COLUMN ") + column.name + " " + column.type);
  }
}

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
  if (it == doc.end()) return out;
  if (!it->is_array()) throw std::runtime_error("\"keywords\" is not an array");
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

void load_initial_keywords(Connection& conn, const Store& store) {
  if (store.keywords_json && !fs::exists(*store.keywords_json)) return;
  const std::string where = store.keywords_json ? text::path_to_utf8(*store.keywords_json)
                                                : std::string("(built-in copy)");
  std::vector<std::pair<std::string, std::string>> seed;
  try {
    seed = parse_seed(read_seed_text(store));
  } catch (const std::exception& e) {
    // Start-up goes on with an empty keyword table, so the next start reads the file again.
    log::get_logger("database")
        ->warn("初期キーワードファイルを読み込めません: {} ({})", where, e.what());
    return;
  }
  auto insert = conn.prepare("INSERT INTO keywords (text, category, enabled) VALUES (?, ?, ?)");
  for (const auto& [text, category] : seed) {
    insert.reset();
    insert.bind(1, text).bind(2, category).bind(3, std::int64_t{is_primary_keyword(text) ? 1 : 0});
    insert.run();
  }
}

void insert_dummy_articles(Connection& conn) {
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

std::int64_t count_rows(Connection& conn, const char* table) {
  auto s = conn.prepare(std::string("SELECT COUNT(*) AS n FROM ") + table);
  s.step();
  return s.get_int("n");
}

std::int64_t count_of(Connection& conn, const char* sql) {
  auto s = conn.prepare(sql);
  s.step();
  return s.int_at(0);
}

std::string url_key(std::string_view url) {
  return text::web_address_key(text::trim(url));
}

void remember_article_key(Connection& conn, std::int64_t article_id, std::string_view url) {
  auto s =
      conn.prepare("INSERT OR REPLACE INTO article_url_keys (article_id, url_key) VALUES (?, ?)");
  s.bind(1, article_id).bind(2, url_key(url));
  s.run();
}

constexpr const char* ARTICLES_WITHOUT_KEY =
    " FROM articles a WHERE NOT EXISTS "
    "(SELECT 1 FROM article_url_keys k WHERE k.article_id = a.id)";
constexpr const char* KEYS_WITHOUT_ARTICLE =
    " FROM article_url_keys WHERE NOT EXISTS "
    "(SELECT 1 FROM articles a WHERE a.id = article_url_keys.article_id)";
constexpr const char* DELETED_WITHOUT_KEY =
    " FROM deleted_urls d WHERE NOT EXISTS (SELECT 1 FROM deleted_url_keys k WHERE k.url = d.url)";
constexpr const char* KEYS_WITHOUT_DELETED =
    " FROM deleted_url_keys WHERE NOT EXISTS "
    "(SELECT 1 FROM deleted_urls d WHERE d.url = deleted_url_keys.url)";

// Brings the address keys in step with the articles and the deleted addresses: those stored
// before keys were kept, or by an older copy, get theirs, and keys whose row is gone are
// dropped. A store in step is only read; otherwise the keys are written in one transaction.
void ensure_url_keys(Connection& conn) {
  const auto out_of_step = [&] {
    for (const char* from :
         {ARTICLES_WITHOUT_KEY, KEYS_WITHOUT_ARTICLE, DELETED_WITHOUT_KEY, KEYS_WITHOUT_DELETED}) {
      if (count_of(conn, (std::string("SELECT EXISTS (SELECT 1") + from + ")").c_str()) != 0) {
        return true;
      }
    }
    return false;
  };
  if (!out_of_step()) return;
  Transaction tx(conn, true);
  conn.exec(std::string("DELETE") + KEYS_WITHOUT_ARTICLE);
  conn.exec(std::string("DELETE") + KEYS_WITHOUT_DELETED);
  {
    auto rows =
        conn.prepare(std::string("SELECT a.id, COALESCE(a.url, '')") + ARTICLES_WITHOUT_KEY);
    auto insert = conn.prepare("INSERT INTO article_url_keys (article_id, url_key) VALUES (?, ?)");
    while (rows.step()) {
      insert.reset();
      insert.bind(1, rows.int_at(0)).bind(2, url_key(rows.text_at(1)));
      insert.run();
    }
  }
  {
    auto rows = conn.prepare(std::string("SELECT d.url") + DELETED_WITHOUT_KEY);
    auto insert = conn.prepare("INSERT INTO deleted_url_keys (url, url_key) VALUES (?, ?)");
    while (rows.step()) {
      insert.reset();
      const std::string url = rows.text_at(0);
      insert.bind(1, url).bind(2, url_key(url));
      insert.run();
    }
  }
  tx.commit();
}

}  // namespace

std::optional<fs::path> resolve_keywords_json(const fs::path& base_dir) {
  const fs::path beside = base_dir / KEYWORDS_JSON;
  std::error_code ec;
  if (fs::exists(beside, ec)) return fs::absolute(beside, ec);
  return std::nullopt;
}

std::vector<Keyword> seed_keywords(const Store& store) {
  std::vector<Keyword> out;
  try {
    for (auto& [text, category] : parse_seed(read_seed_text(store))) {
      const int enabled = is_primary_keyword(text) ? 1 : 0;
      out.push_back(Keyword{0, std::move(text), std::move(category), enabled});
    }
  } catch (const nlohmann::json::exception& e) {
    throw std::runtime_error(e.what());
  }
  std::stable_sort(out.begin(), out.end(), [](const Keyword& a, const Keyword& b) {
    return a.category != b.category ? a.category < b.category : a.text < b.text;
  });
  return out;
}

fs::path get_db_path(const Store& store) {
  const fs::path path = fs::absolute(store.base_dir / DB_PATH);
  fs::create_directories(path.parent_path());
  return path;
}

Connection get_connection(const Store& store) {
  return Connection(get_db_path(store));
}

void initialize_db(const Store& store, bool insert_dummy_for_dev) {
  Connection conn(get_db_path(store));
  {
    Transaction tx(conn, false);
    conn.exec(SCHEMA_SQL);
    tx.commit();
  }
  {
    Transaction tx(conn, false);
    migrate_v2(conn);
    for (const char* sql : INDEX_SQL) conn.exec(sql);
    for (const char* sql : SIDE_TABLE_SQL) conn.exec(sql);
    create_source_run_tables(conn);
    // One per list column, on the column's sort key then the store's order, so a sort by a
    // heading reads the index in order instead of sorting every row. Descending, the engine
    // still walks the key part backwards and orders only the rows of one key among themselves.
    // The indexes of earlier versions broke ties by the id alone.
    for (const ColumnSortKey& key : COLUMN_SORT_KEYS) {
      conn.exec("DROP INDEX IF EXISTS idx_articles_sort_" + std::string(key.column));
      conn.exec("CREATE INDEX IF NOT EXISTS idx_articles_by_" + std::string(key.column) +
                " ON articles(" + std::string(key.sql) +
                ", importance DESC, published_date DESC, id, status)");
    }
    tx.commit();
  }
  // A store that is set up already is only read: a start must not wait for the write lock,
  // which another program may hold for longer than the busy wait. The search index writes only
  // when it is out of step with the articles, so its check takes the lock only then.
  {
    Transaction tx(conn, false);
    const SearchIndexRepair repair = ensure_search_index(conn);
    tx.commit();
    log_search_index_repair(repair);
  }
  ensure_url_keys(conn);
  if (count_rows(conn, "keywords") == 0) {
    Transaction tx(conn, true);
    if (count_rows(conn, "keywords") == 0) load_initial_keywords(conn, store);
    tx.commit();
    keyword_writes.fetch_add(1);
  }
  if (insert_dummy_for_dev) {
    Transaction tx(conn, true);
    if (count_rows(conn, "articles") == 0) insert_dummy_articles(conn);
    tx.commit();
  }
  auto stored = conn.prepare("SELECT 1 AS hit FROM app_state WHERE key = 'last_checked'");
  if (!stored.step()) {
    conn.exec("INSERT OR IGNORE INTO app_state (key, value) VALUES ('last_checked', '未確認')");
  }
}

void insert_dummy_articles_for_dev(const Store& store) {
  Connection conn(get_db_path(store));
  Transaction tx(conn, false);
  insert_dummy_articles(conn);
  tx.commit();
}

std::string get_app_state(const Store& store, std::string_view key) {
  Connection conn(get_db_path(store));
  auto s = conn.prepare("SELECT value FROM app_state WHERE key = ?");
  s.bind(1, key);
  if (!s.step()) return {};
  return s.get_text("value");
}

void set_app_state(const Store& store, std::string_view key, std::string_view value) {
  Connection conn(get_db_path(store));
  auto s = conn.prepare("INSERT OR REPLACE INTO app_state (key, value) VALUES (?, ?)");
  s.bind(1, key).bind(2, value);
  s.run();
}

void set_app_states(const Store& store, std::span<const std::pair<std::string, std::string>> values,
                    const BusyWait& wait) {
  Connection conn(get_db_path(store));
  if (wait.deadline) conn.set_busy_deadline(*wait.deadline, wait.cancel);
  Transaction tx(conn, true);
  auto s = conn.prepare("INSERT OR REPLACE INTO app_state (key, value) VALUES (?, ?)");
  for (const auto& [key, value] : values) {
    s.reset();
    s.bind(1, key).bind(2, value);
    s.run();
  }
  tx.commit();
}

namespace {

constexpr std::string_view OTHER_SOURCE_TYPE = "その他";
constexpr const char* STORE_ORDER = " ORDER BY importance DESC, published_date DESC, id";
// Rows equal in a sorted column keep the store's order among themselves, in both directions.
constexpr const char* TIE_BREAK = ", importance DESC, published_date DESC, id";

bool filter_active(std::string_view f) {
  return !f.empty() && f != FILTER_ALL;
}

std::optional<std::int64_t> importance_of_filter(std::string_view f) {
  if (f == "高") return 3;
  if (f == "中") return 2;
  if (f == "低") return 1;
  return std::nullopt;
}

// The WHERE clause of the filters and the texts it binds, in order.
struct FilterClause {
  std::string sql;
  std::vector<std::string> texts;
  std::optional<std::int64_t> importance;
  std::optional<std::string> now;         // Japan time, for the open calls filter
  std::vector<std::string> search_texts;  // bound after the others

  explicit FilterClause(const ArticleFilters& f, std::string now_text = {}) {
    std::vector<std::string> conditions;
    if (filter_active(f.status)) {
      conditions.emplace_back("status = ?");
      texts.push_back(f.status);
    }
    if (filter_active(f.source_type)) {
      if (f.source_type == OTHER_SOURCE_TYPE) {
        conditions.emplace_back(
            "(source_type IS NULL OR source_type NOT IN ('パブコメ', '省庁RSS', '省庁HTML'))");
      } else {
        conditions.emplace_back("source_type = ?");
        texts.push_back(f.source_type);
      }
    }
    if (filter_active(f.source)) {
      conditions.emplace_back("source = ?");
      texts.push_back(f.source);
    }
    importance = importance_of_filter(f.importance);
    if (importance) conditions.emplace_back("importance = ?");
    if (f.hide_low) conditions.emplace_back("importance >= 2");
    if (f.open_only) {
      // Deadlines and `now` are both Japan time written the same way, so text order is time
      // order. Open calls are few (the portal lists some tens): the hint makes the engine find
      // them through the deadline index rather than walk the whole list in its order.
      conditions.emplace_back("unlikely(deadline > ?)");
      now = std::move(now_text);
    }
    if (auto search = search_condition(search_words(f.search))) {
      conditions.push_back(std::move(search->sql));
      search_texts = std::move(search->binds);
    }
    for (std::size_t i = 0; i < conditions.size(); ++i) {
      sql += (i == 0 ? " WHERE " : " AND ") + conditions[i];
    }
  }

  // Binds the clause's values; returns the index of the next parameter.
  int bind(Statement& s) const {
    int index = 1;
    for (const auto& t : texts) s.bind(index++, std::string_view(t));
    if (importance) s.bind(index++, *importance);
    if (now) s.bind(index++, std::string_view(*now));
    for (const auto& t : search_texts) s.bind(index++, std::string_view(t));
    return index;
  }

  int next_index() const {
    return 1 + static_cast<int>(texts.size()) + (importance ? 1 : 0) + (now ? 1 : 0) +
           static_cast<int>(search_texts.size());
  }
};

// The shown text of a list column as an SQL expression.
std::optional<std::string> column_sort_key(std::string_view column) {
  for (const ColumnSortKey& key : COLUMN_SORT_KEYS) {
    if (key.column == column) return std::string(key.sql);
  }
  return std::nullopt;
}

// The deadline column's order, its current time bound as parameter `now_index`: open calls by
// nearest deadline, then closed ones, latest first; reversed for `descending`, except that rows
// without a deadline stay last. Equal deadlines keep the default order.
std::string deadline_order(int now_index, bool descending) {
  const std::string now = "?" + std::to_string(now_index);
  const char* up = descending ? " DESC" : "";
  const char* down = descending ? "" : " DESC";
  // An empty deadline is no deadline: such rows differ in nothing but the default order.
  const std::string deadline = "NULLIF(deadline, '')";
  return " ORDER BY " + deadline + " IS NULL, " + deadline + " <= " + now + up + ", CASE WHEN " +
         deadline + " > " + now + " THEN deadline END" + up + ", " + deadline + down + TIE_BREAK;
}

// "IN (?, ?, ...)" for `n` values.
std::string in_list(std::size_t n) {
  std::string sql = " IN (";
  for (std::size_t i = 0; i < n; ++i) sql += i == 0 ? "?" : ", ?";
  return sql + ")";
}

// Reads the rows of `sql` (ending in an IN list of the ids) and returns them in the order of
// `ids`, leaving out ids that no row had.
template <typename Row, typename Read>
std::vector<Row> rows_in_id_order(const Store& store, const std::string& sql,
                                  std::span<const std::int64_t> ids, Read read) {
  std::vector<Row> out;
  if (ids.empty()) return out;
  // The engine binds at most 32,766 values in one statement; callers page far below that.
  constexpr std::size_t CHUNK = 1000;
  Connection conn(get_db_path(store));
  std::vector<Row> found;
  found.reserve(ids.size());
  for (std::size_t from = 0; from < ids.size(); from += CHUNK) {
    const auto chunk = ids.subspan(from, std::min(CHUNK, ids.size() - from));
    auto s = conn.prepare(sql + in_list(chunk.size()));
    for (std::size_t i = 0; i < chunk.size(); ++i) s.bind(static_cast<int>(i + 1), chunk[i]);
    read(s, found);
  }
  std::unordered_map<std::int64_t, std::size_t> at;
  at.reserve(found.size());
  for (std::size_t i = 0; i < found.size(); ++i) at.emplace(found[i].id, i);
  out.reserve(found.size());
  for (const std::int64_t id : ids) {
    const auto it = at.find(id);
    if (it != at.end()) out.push_back(std::move(found[it->second]));
  }
  return out;
}

}  // namespace

std::vector<Article> fetch_articles(const Store& store, std::string_view status_filter,
                                    std::string_view importance_filter,
                                    std::string_view source_type_filter,
                                    std::string_view source_filter, bool hide_low) {
  const FilterClause where(ArticleFilters{std::string(status_filter),
                                          std::string(importance_filter),
                                          std::string(source_type_filter),
                                          std::string(source_filter),
                                          hide_low,
                                          {}});
  Connection conn(get_db_path(store));
  auto s = conn.prepare("SELECT * FROM articles" + where.sql + STORE_ORDER);
  where.bind(s);
  std::vector<Article> rows;
  const ArticleColumns columns(s);
  while (s.step()) rows.push_back(columns.read(s));
  return rows;
}

ArticleIds fetch_article_ids(const Store& store, const ArticleFilters& filters,
                             std::string_view sort_column, bool descending,
                             std::optional<std::chrono::system_clock::time_point> now) {
  const std::string now_text = text::japan_iso(now.value_or(std::chrono::system_clock::now()));
  const FilterClause where(filters, now_text);
  std::string order = STORE_ORDER;
  const bool by_deadline = sort_column == "deadline";
  if (by_deadline) {
    order = deadline_order(where.next_index(), descending);
  } else if (const auto key = column_sort_key(sort_column)) {
    const char* direction = descending ? " DESC" : "";
    order = " ORDER BY " + *key + direction + TIE_BREAK;
  }
  Connection conn(get_db_path(store));
  auto s = conn.prepare("SELECT id, status = '未読' AS unread FROM articles" + where.sql + order);
  const int next = where.bind(s);
  if (by_deadline) s.bind(next, std::string_view(now_text));
  ArticleIds out;
  out.ids.reserve(static_cast<std::size_t>(count_rows(conn, "articles")));
  while (s.step()) {
    out.ids.push_back(s.int_at(0));
    if (!s.is_null_at(1) && s.int_at(1) != 0) ++out.unread;
  }
  return out;
}

ListTotals count_list_totals(const Store& store) {
  Connection conn(get_db_path(store));
  auto s = conn.prepare(
      "SELECT (SELECT COUNT(*) FROM articles) AS total, "
      "(SELECT COUNT(*) FROM articles WHERE status = '未読') AS unread");
  s.step();
  return ListTotals{s.int_at(0), s.int_at(1)};
}

std::vector<ListRow> fetch_list_rows(const Store& store, std::span<const std::int64_t> ids) {
  return rows_in_id_order<ListRow>(
      store,
      "SELECT id, importance, published_date, category, source, title, hit_keywords, status, "
      "deadline FROM articles WHERE id",
      ids, [](Statement& s, std::vector<ListRow>& rows) {
        while (s.step()) {
          rows.push_back(ListRow{s.int_at(0), s.optional_int_at(1), s.optional_text_at(2),
                                 s.optional_text_at(3), s.optional_text_at(4), s.text_at(5),
                                 s.optional_text_at(6), s.optional_text_at(7),
                                 s.optional_text_at(8)});
        }
      });
}

std::vector<Article> fetch_articles_by_id(const Store& store, std::span<const std::int64_t> ids) {
  return rows_in_id_order<Article>(store,
                                   "SELECT *, (SELECT old_deadline FROM deadline_changes c "
                                   "WHERE c.article_id = articles.id ORDER BY c.id DESC LIMIT 1) "
                                   "AS previous_deadline FROM articles WHERE id",
                                   ids, [](Statement& s, std::vector<Article>& rows) {
                                     const ArticleColumns columns(s);
                                     while (s.step()) rows.push_back(columns.read(s));
                                   });
}

std::optional<Article> fetch_article(const Store& store, std::int64_t article_id) {
  auto rows = fetch_articles_by_id(store, std::span<const std::int64_t>(&article_id, 1));
  if (rows.empty()) return std::nullopt;
  return std::move(rows.front());
}

ArticleCounts count_articles(const Store& store) {
  Connection conn(get_db_path(store));
  auto s = conn.prepare(
      "SELECT COUNT(*) AS total, "
      "COALESCE(SUM(CASE WHEN status = '未読' THEN 1 ELSE 0 END), 0) AS unread, "
      "COALESCE(SUM(CASE WHEN user_memo IS NOT NULL AND user_memo != '' THEN 1 ELSE 0 END), 0) "
      "AS memo_count FROM articles");
  s.step();
  return ArticleCounts{s.get_int("total"), s.get_int("unread"), s.get_int("memo_count")};
}

std::int64_t clear_articles(const Store& store) {
  Connection conn(get_db_path(store));
  Transaction tx(conn, true);
  const std::int64_t n = count_rows(conn, "articles");
  conn.exec("DELETE FROM articles");
  conn.exec("DELETE FROM deleted_urls");  // starting over: every address may come back
  conn.exec("DELETE FROM deleted_url_keys");
  conn.exec("DELETE FROM article_url_keys");
  conn.exec("DELETE FROM deadline_changes");
  clear_validators(conn);  // the next run reads every page in full
  clear_search_index(conn);
  conn.exec("INSERT OR REPLACE INTO app_state (key, value) VALUES ('last_checked', '未確認')");
  conn.exec("DELETE FROM app_state WHERE key IN ('last_failed_check', 'last_check_partly_failed')");
  tx.commit();
  return n;
}

std::int64_t count_deleted_urls(const Store& store) {
  Connection conn(get_db_path(store));
  return count_rows(conn, "deleted_urls");
}

std::vector<std::string> fetch_distinct_sources(const Store& store) {
  Connection conn(get_db_path(store));
  // A handful of publishers among many rows: the next one after each found is looked up in the
  // source index, instead of reading every entry of it.
  auto s = conn.prepare(
      "WITH RECURSIVE found(source) AS ("
      " SELECT MIN(source) FROM articles WHERE source > ''"
      " UNION ALL"
      " SELECT (SELECT MIN(source) FROM articles WHERE source > found.source) FROM found"
      " WHERE found.source IS NOT NULL) "
      "SELECT source FROM found WHERE source IS NOT NULL");
  std::vector<std::string> out;
  while (s.step()) out.push_back(s.get_text("source"));
  return out;
}

void update_article_status(const Store& store, std::int64_t article_id, std::string_view status) {
  Connection conn(get_db_path(store));
  auto s = conn.prepare("UPDATE articles SET status = ?, updated_at = ? WHERE id = ?");
  s.bind(1, status).bind(2, now_iso()).bind(3, article_id);
  s.run();
}

void update_articles_status(const Store& store, std::span<const std::int64_t> article_ids,
                            std::string_view status) {
  if (article_ids.empty()) return;
  Connection conn(get_db_path(store));
  Transaction tx(conn, true);
  auto s = conn.prepare("UPDATE articles SET status = ?, updated_at = ? WHERE id = ?");
  const std::string stamp = now_iso();
  for (const std::int64_t id : article_ids) {
    s.bind(1, status).bind(2, std::string_view(stamp)).bind(3, id);
    s.run();
    s.reset();
  }
  tx.commit();
}

bool update_article_memo(const Store& store, std::int64_t article_id, std::string_view memo) {
  Connection conn(get_db_path(store));
  Transaction tx(conn, true);
  auto s = conn.prepare("UPDATE articles SET user_memo = ?, updated_at = ? WHERE id = ?");
  s.bind(1, memo).bind(2, now_iso()).bind(3, article_id);
  s.run();
  const bool found = conn.changes() > 0;
  if (found) index_article(conn, article_id);
  tx.commit();
  return found;
}

bool delete_article(const Store& store, std::int64_t article_id) {
  Connection conn(get_db_path(store));
  Transaction tx(conn, true);
  // The address is remembered, so the next run does not bring the article back as unread.
  auto remember = conn.prepare(
      "INSERT OR IGNORE INTO deleted_urls (url) "
      "SELECT url FROM articles WHERE id = ? AND url IS NOT NULL AND url != ''");
  remember.bind(1, article_id);
  remember.run();
  {
    auto stored =
        conn.prepare("SELECT url FROM articles WHERE id = ? AND url IS NOT NULL AND url != ''");
    stored.bind(1, article_id);
    if (stored.step()) {
      const std::string url = stored.text_at(0);
      auto key =
          conn.prepare("INSERT OR IGNORE INTO deleted_url_keys (url, url_key) VALUES (?, ?)");
      key.bind(1, url).bind(2, url_key(url));
      key.run();
    }
  }
  auto s = conn.prepare("DELETE FROM articles WHERE id = ?");
  s.bind(1, article_id);
  s.run();
  const bool deleted = conn.changes() > 0;
  if (deleted) {
    unindex_article(conn, article_id);
    for (const char* sql : {"DELETE FROM article_url_keys WHERE article_id = ?",
                            "DELETE FROM deadline_changes WHERE article_id = ?"}) {
      auto side = conn.prepare(sql);
      side.bind(1, article_id);
      side.run();
    }
  }
  tx.commit();
  return deleted;
}

namespace {

// The one place a remembered address is let go, so that the next run may add it again.
void forget_deleted_address(Connection& conn, const std::optional<std::string>& url) {
  if (!url || url->empty()) return;
  auto s = conn.prepare("DELETE FROM deleted_urls WHERE url = ?");
  s.bind(1, std::string_view(*url));
  s.run();
}

}  // namespace

std::vector<StatusBefore> change_articles_status(const Store& store,
                                                 std::span<const std::int64_t> article_ids,
                                                 std::string_view status) {
  std::vector<StatusBefore> before;
  if (article_ids.empty()) return before;
  before.reserve(article_ids.size());
  Connection conn(get_db_path(store));
  Transaction tx(conn, true);
  auto read = conn.prepare("SELECT status, updated_at FROM articles WHERE id = ?");
  auto write = conn.prepare("UPDATE articles SET status = ?, updated_at = ? WHERE id = ?");
  const std::string stamp = now_iso();
  for (const std::int64_t id : article_ids) {
    read.reset();
    read.bind(1, id);
    if (!read.step()) continue;
    before.push_back(StatusBefore{id, read.optional_text_at(0), read.optional_text_at(1)});
    write.reset();
    write.bind(1, status).bind(2, std::string_view(stamp)).bind(3, id);
    write.run();
  }
  tx.commit();
  return before;
}

void restore_articles_status(const Store& store, std::span<const StatusBefore> before) {
  if (before.empty()) return;
  Connection conn(get_db_path(store));
  Transaction tx(conn, true);
  auto s = conn.prepare("UPDATE articles SET status = ?, updated_at = ? WHERE id = ?");
  for (const StatusBefore& b : before) {
    s.reset();
    s.bind_optional(1, b.status).bind_optional(2, b.updated_at).bind(3, b.id);
    s.run();
  }
  tx.commit();
}

std::vector<Article> delete_articles(const Store& store,
                                     std::span<const std::int64_t> article_ids) {
  std::vector<Article> deleted;
  if (article_ids.empty()) return deleted;
  Connection conn(get_db_path(store));
  Transaction tx(conn, true);
  auto read = conn.prepare("SELECT * FROM articles WHERE id = ?");
  const ArticleColumns columns(read);
  auto remember = conn.prepare("INSERT OR IGNORE INTO deleted_urls (url) VALUES (?)");
  auto remove = conn.prepare("DELETE FROM articles WHERE id = ?");
  for (const std::int64_t id : article_ids) {
    read.reset();
    read.bind(1, id);
    if (!read.step()) continue;
    Article article = columns.read(read);
    if (article.url && !article.url->empty()) {
      remember.reset();
      remember.bind(1, std::string_view(*article.url));
      remember.run();
    }
    remove.reset();
    remove.bind(1, id);
    remove.run();
    unindex_article(conn, id);
    deleted.push_back(std::move(article));
  }
  tx.commit();
  return deleted;
}

void restore_articles(const Store& store, std::span<const Article> articles) {
  if (articles.empty()) return;
  Connection conn(get_db_path(store));
  Transaction tx(conn, true);
  auto insert = conn.prepare(
      "INSERT INTO articles (id, title, summary, source, published_date, url, category, "
      "importance, hit_keywords, hit_reason, expected_checks, status, user_memo, created_at, "
      "updated_at, source_type, external_id, fetched_at, importance_reason, deadline) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  for (const Article& a : articles) {
    insert.reset();
    insert.bind(1, a.id).bind(2, std::string_view(a.title)).bind_optional(3, a.summary);
    insert.bind_optional(4, a.source).bind_optional(5, a.published_date);
    insert.bind_optional(6, a.url).bind_optional(7, a.category);
    insert.bind_optional(8, a.importance).bind_optional(9, a.hit_keywords);
    insert.bind_optional(10, a.hit_reason).bind_optional(11, a.expected_checks);
    insert.bind_optional(12, a.status).bind_optional(13, a.user_memo);
    insert.bind_optional(14, a.created_at).bind_optional(15, a.updated_at);
    insert.bind_optional(16, a.source_type).bind_optional(17, a.external_id);
    insert.bind_optional(18, a.fetched_at).bind_optional(19, a.importance_reason);
    insert.bind_optional(20, a.deadline);
    insert.run();
    index_article(conn, a.id);
    forget_deleted_address(conn, a.url);
  }
  tx.commit();
}

void compact_store(const Store& store) {
  Connection conn(get_db_path(store));
  // VACUUM keeps sqlite_sequence, so a new article never takes an id an older one had.
  conn.exec("VACUUM");
}

std::vector<Keyword> fetch_keywords(const Store& store) {
  Connection conn(get_db_path(store));
  auto s = conn.prepare("SELECT id, text, category, enabled FROM keywords ORDER BY category, text");
  std::vector<Keyword> out;
  while (s.step()) {
    out.push_back(Keyword{s.get_int("id"), s.get_text("text"), s.get_text("category"),
                          static_cast<int>(s.get_int("enabled"))});
  }
  return out;
}

void save_keywords(const Store& store, const std::vector<Keyword>& keywords) {
  Connection conn(get_db_path(store));
  Transaction tx(conn, true);
  conn.exec("DELETE FROM keywords");
  auto s = conn.prepare("INSERT INTO keywords (text, category, enabled) VALUES (?, ?, ?)");
  for (const auto& k : keywords) {
    s.reset();
    s.bind(1, k.text).bind(2, k.category).bind(3, std::int64_t{k.enabled != 0 ? 1 : 0});
    s.run();
  }
  tx.commit();
  keyword_writes.fetch_add(1);
}

std::uint64_t keywords_generation() {
  return keyword_writes.load();
}

UpsertResult upsert_articles(const Store& store, const std::vector<NewArticle>& batch,
                             const BusyWait& wait) {
  UpsertResult result;
  if (batch.empty()) return result;
  Connection conn(get_db_path(store));
  if (wait.deadline) conn.set_busy_deadline(*wait.deadline, wait.cancel);
  Transaction tx(conn, true);
  const std::string now = now_iso();
  // The stored articles of an address: the same text, or the same key (an address that differs
  // only in the scheme, the host's letter case or a default port). Stored duplicates all count.
  auto stored = conn.prepare(
      "SELECT id, deadline FROM articles WHERE url = ?1 UNION "
      "SELECT a.id, a.deadline FROM article_url_keys k JOIN articles a ON a.id = k.article_id "
      "WHERE k.url_key = ?2");
  // An address whose article the user deleted is not added again, in any of its spellings.
  auto deleted = conn.prepare(
      "SELECT 1 FROM deleted_urls WHERE url = ?1 UNION ALL "
      "SELECT 1 FROM deleted_url_keys WHERE url_key = ?2 LIMIT 1");
  auto insert = conn.prepare(
      "INSERT INTO articles (title, summary, source, published_date, url, category, importance, "
      "hit_keywords, hit_reason, expected_checks, status, user_memo, created_at, updated_at, "
      "source_type, external_id, fetched_at, importance_reason, deadline) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, '未読', '', ?, ?, ?, ?, ?, ?, ?)");
  auto set_deadline = conn.prepare("UPDATE articles SET deadline = ? WHERE id = ?");
  auto record_change = conn.prepare(
      "INSERT INTO deadline_changes (article_id, old_deadline, new_deadline, seen_at) "
      "VALUES (?, ?, ?, ?)");
  std::vector<std::int64_t> added_ids;
  for (std::size_t i = 0; i < batch.size(); ++i) {
    const NewArticle& r = batch[i];
    const std::string url = text::trim(r.url.value_or(""));
    if (url.empty()) {
      ++result.error;
      continue;
    }
    const std::string key = text::web_address_key(url);
    try {
      std::vector<std::pair<std::int64_t, std::optional<std::string>>> found;
      stored.reset();
      stored.bind(1, url).bind(2, key);
      while (stored.step()) found.emplace_back(stored.int_at(0), stored.optional_text_at(1));
      if (!found.empty()) {
        // A call whose deadline was moved: the stored row takes the new deadline, and nothing
        // else of it changes. An unreadable deadline replaces nothing.
        const bool readable = r.deadline && !r.deadline->empty();
        int changed = 0;
        conn.exec("SAVEPOINT deadline");
        try {
          for (const auto& [id, old] : found) {
            if (!readable || old == r.deadline) continue;
            if (std::find(added_ids.begin(), added_ids.end(), id) != added_ids.end()) continue;
            set_deadline.reset();
            set_deadline.bind(1, *r.deadline).bind(2, id);
            set_deadline.run();
            // A row without a deadline, or with one that could not be read, only learns it.
            if (!old || old->empty()) continue;
            record_change.reset();
            record_change.bind(1, id).bind_optional(2, old).bind(3, *r.deadline).bind(4, now);
            record_change.run();
            ++changed;
          }
          conn.exec("RELEASE deadline");
        } catch (const DatabaseError&) {
          if (conn.in_transaction()) {
            conn.exec("ROLLBACK TO deadline");
            conn.exec("RELEASE deadline");
          }
          throw;
        }
        if (changed > 0) ++result.deadline_changed;
        ++result.skipped;
        continue;
      }
      deleted.reset();
      deleted.bind(1, url).bind(2, key);
      if (deleted.step()) {
        ++result.skipped;
        continue;
      }
      insert.reset();
      const std::string title = text::cp_substr(r.title.value_or(""), 0, MAX_STORED_TITLE_CHARS);
      insert.bind(1, title).bind(2, r.summary.value_or(""));
      insert.bind(3, r.source.value_or("")).bind(4, r.published_date.value_or(""));
      insert.bind(5, url).bind(6, r.category.value_or(""));
      insert.bind(7, r.importance.value_or(2)).bind(8, r.hit_keywords.value_or(""));
      insert.bind(9, r.hit_reason.value_or(""));
      insert.bind(10, r.expected_checks.value_or(EXPECTED_CHECKS_DEFAULT));
      insert.bind(11, now).bind(12, now).bind(13, r.source_type.value_or(""));
      insert.bind(14, r.external_id.value_or("")).bind(15, now);
      insert.bind_optional(16, r.importance_reason);
      insert.bind_optional(17, r.deadline);
      // The article, its search text and its address key are stored together or not at all.
      conn.exec("SAVEPOINT article");
      try {
        insert.run();
        const std::int64_t id = conn.last_insert_rowid();
        index_article(conn, id);
        remember_article_key(conn, id, url);
        conn.exec("RELEASE article");
        added_ids.push_back(id);
      } catch (const DatabaseError&) {
        // Without the transaction the savepoint is gone as well; the caller sees to that.
        if (conn.in_transaction()) {
          conn.exec("ROLLBACK TO article");
          conn.exec("RELEASE article");
        }
        throw;
      }
      ++result.added;
    } catch (const DatabaseError& e) {
      if (result.store_error.empty()) result.store_error = e.what();
      if (!conn.in_transaction()) {
        // The engine rolled the whole transaction back (a full disk does): the rows counted
        // as added are gone, and nothing after this record may be written one by one outside
        // it. What is already stored stays counted as such.
        const int lost = result.added + static_cast<int>(batch.size() - i);
        result.added = 0;
        result.deadline_changed = 0;
        result.error += lost;
        result.store_failed += lost;
        return result;
      }
      ++result.error;
      ++result.store_failed;
    }
  }
  tx.commit();
  return result;
}

bool is_store_damage(const DatabaseError& error) {
  const int primary = error.code() & 0xff;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

StoreCheck check_store_integrity(const Store& store) {
  const std::filesystem::path path = get_db_path(store);
  StoreCheck out;
  if (!std::filesystem::exists(path)) return out;
  std::string verdict;
  try {
    Connection conn(path);
    auto check = conn.prepare("PRAGMA quick_check");
    verdict = check.step() ? check.text_at(0) : "no verdict";
  } catch (const DatabaseError& e) {
    if (!is_store_damage(e)) throw;
    verdict = e.what();
  }
  if (verdict == "ok") return out;

  const std::string stamp =
      text::local_time_text(std::chrono::system_clock::now(), "%Y%m%d-%H%M%S");
  std::filesystem::path kept = path;
  kept += ".damaged-" + stamp;
  for (int n = 2; std::filesystem::exists(kept); ++n) {
    kept = path;
    kept += ".damaged-" + stamp + "-" + std::to_string(n);
  }
  std::filesystem::rename(path, kept);
  // A journal left beside the damaged file belongs to it, not to the new store.
  for (const char* suffix : {"-journal", "-wal", "-shm"}) {
    std::filesystem::path side = path;
    side += suffix;
    if (std::filesystem::exists(side)) {
      std::filesystem::path kept_side = kept;
      kept_side += suffix;
      std::filesystem::rename(side, kept_side);
    }
  }
  initialize_db(store);
  out.damaged = true;
  out.kept_as = kept;
  return out;
}

}  // namespace norta::db
