#include "db/search_index.h"

#include <algorithm>

#include "text/utf8.h"

namespace norta::db {

namespace {

// The text lives once, in article_search; the full-text table is an index over it (external
// content), so the store does not hold a second copy. With case_sensitive 1 the trigram index
// compares the stored text exactly, as instr() does: both sides are lower-cased already, and the
// two paths must agree on what matches.
constexpr const char* CREATE_SQL[] = {
    "CREATE TABLE IF NOT EXISTS article_search (id INTEGER PRIMARY KEY, body TEXT NOT NULL)",
    "CREATE VIRTUAL TABLE IF NOT EXISTS article_fts USING fts5(body, content='article_search', "
    "content_rowid='id', tokenize='trigram case_sensitive 1')",
    // Only the ids: counting the texts through it reads a small index, not every text.
    "CREATE INDEX IF NOT EXISTS idx_article_search_ids ON article_search(id)",
};

// A word as an FTS5 string: inside double quotes every character is text, a quote written
// twice. Nothing the user types can become an operator, a column filter or a prefix query.
std::string fts_string(std::string_view word) {
  std::string out = "\"";
  for (const char c : word) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

bool table_exists(Connection& conn, std::string_view name) {
  auto s = conn.prepare("SELECT 1 FROM sqlite_master WHERE name = ?");
  s.bind(1, name);
  return s.step();
}

std::optional<std::string> stored_text(Connection& conn, std::int64_t article_id) {
  auto s = conn.prepare("SELECT body FROM article_search WHERE id = ?");
  s.bind(1, article_id);
  if (!s.step()) return std::nullopt;
  return s.text_at(0);
}

// An external-content index forgets a row only when told the exact text it indexed.
void forget_text(Connection& conn, std::int64_t article_id, std::string_view body) {
  auto s =
      conn.prepare("INSERT INTO article_fts (article_fts, rowid, body) VALUES ('delete', ?, ?)");
  s.bind(1, article_id).bind(2, body);
  s.run();
  auto d = conn.prepare("DELETE FROM article_search WHERE id = ?");
  d.bind(1, article_id);
  d.run();
}

void store_text(Connection& conn, std::int64_t article_id, std::string_view body) {
  auto s = conn.prepare("INSERT INTO article_search (id, body) VALUES (?, ?)");
  s.bind(1, article_id).bind(2, body);
  s.run();
  auto f = conn.prepare("INSERT INTO article_fts (rowid, body) VALUES (?, ?)");
  f.bind(1, article_id).bind(2, body);
  f.run();
}

constexpr const char* ARTICLE_TEXT_SQL =
    "SELECT id, title, summary, source, hit_keywords, user_memo FROM articles";

std::string text_of_row(const Statement& s) {
  return search_text(s.text_at(1), s.text_at(2), s.text_at(3), s.text_at(4), s.text_at(5));
}

}  // namespace

std::vector<std::string> search_words(std::string_view query) {
  const std::string normal = text::nfkc_lower(query);
  std::vector<std::string> words;
  std::string word;
  const auto finish = [&] {
    if (!word.empty() && std::find(words.begin(), words.end(), word) == words.end()) {
      words.push_back(word);
    }
    word.clear();
  };
  for (std::size_t i = 0; i < normal.size();) {
    const std::size_t start = i;
    const char32_t cp = text::next_code_point(normal, i);
    if (text::is_space(cp)) {
      finish();
    } else {
      word.append(normal, start, i - start);
    }
  }
  finish();
  return words;
}

std::optional<SearchCondition> search_condition(const std::vector<std::string>& words,
                                                std::string_view id_column) {
  std::string match;
  std::vector<std::string> short_words;
  for (const std::string& w : words) {
    if (w.empty()) continue;
    if (text::cp_length(w) >= INDEXED_WORD_CHARS) {
      if (!match.empty()) match += ' ';  // FTS5 joins strings with an implicit AND
      match += fts_string(w);
    } else {
      short_words.push_back(w);
    }
  }
  if (match.empty() && short_words.empty()) return std::nullopt;

  // The unary plus keeps the planner from looking each hit up by id and sorting them all: it
  // walks the list's covering index in the list's order instead and keeps the rows found.
  std::string column = "+";
  column += id_column;
  SearchCondition out;
  const std::string indexed = "SELECT rowid FROM article_fts WHERE article_fts MATCH ?";
  if (short_words.empty()) {
    out.sql = column + " IN (" + indexed + ")";
    out.binds.push_back(match);
    return out;
  }
  // Short words scan the stored text; a long word first narrows the rows scanned.
  out.sql = column + " IN (SELECT id FROM article_search WHERE ";
  if (!match.empty()) {
    out.sql += "id IN (" + indexed + ") AND ";
    out.binds.push_back(match);
  }
  for (std::size_t i = 0; i < short_words.size(); ++i) {
    out.sql += i == 0 ? "instr(body, ?) > 0" : " AND instr(body, ?) > 0";
    out.binds.push_back(short_words[i]);
  }
  out.sql += ")";
  return out;
}

std::string search_text(std::string_view title, std::string_view summary, std::string_view source,
                        std::string_view hit_keywords, std::string_view memo) {
  // Line feeds keep a word from matching across the end of one field and the start of the
  // next; a search word never holds one.
  const std::string_view fields[] = {title, summary, source, hit_keywords, memo};
  std::string out;
  for (std::size_t i = 0; i < std::size(fields); ++i) {
    if (i > 0) out += '\n';
    out += text::nfkc_lower(fields[i]);
  }
  return out;
}

SearchIndexRepair ensure_search_index(Connection& conn) {
  const auto started = std::chrono::steady_clock::now();
  SearchIndexRepair out;
  if (!table_exists(conn, "article_search") || !table_exists(conn, "article_fts")) {
    // Half an index is no index: both are made afresh from the articles.
    conn.exec("DROP TABLE IF EXISTS article_fts");
    conn.exec("DROP TABLE IF EXISTS article_search");
    out.created = true;
  }
  for (const char* sql : CREATE_SQL) conn.exec(sql);

  if (!out.created) {
    // The program writes both in one transaction, so they can only differ after another tool
    // changed the articles. Counting both (each through a narrow index) and comparing the
    // highest ids is cheap at any size.
    auto s = conn.prepare(
        "SELECT (SELECT COUNT(*) FROM articles), (SELECT COUNT(*) FROM article_search), "
        "(SELECT IFNULL(MAX(id), 0) FROM articles), (SELECT IFNULL(MAX(id), 0) FROM "
        "article_search)");
    s.step();
    if (s.int_at(0) == s.int_at(1) && s.int_at(2) == s.int_at(3)) return out;
  }

  {
    std::vector<std::pair<std::int64_t, std::string>> gone;
    auto s = conn.prepare(
        "SELECT id, body FROM article_search WHERE id NOT IN (SELECT id FROM articles)");
    while (s.step()) gone.emplace_back(s.int_at(0), s.text_at(1));
    for (const auto& [id, body] : gone) forget_text(conn, id, body);
    out.removed = static_cast<std::int64_t>(gone.size());
  }
  auto s = conn.prepare(std::string(ARTICLE_TEXT_SQL) +
                        " WHERE id NOT IN (SELECT id FROM article_search) ORDER BY id");
  auto insert_text = conn.prepare("INSERT INTO article_search (id, body) VALUES (?, ?)");
  auto insert_index = conn.prepare("INSERT INTO article_fts (rowid, body) VALUES (?, ?)");
  while (s.step()) {
    const std::int64_t id = s.int_at(0);
    const std::string body = text_of_row(s);
    insert_text.reset();
    insert_text.bind(1, id).bind(2, body);
    insert_text.run();
    insert_index.reset();
    insert_index.bind(1, id).bind(2, body);
    insert_index.run();
    ++out.indexed;
  }
  out.took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - started);
  return out;
}

void index_article(Connection& conn, std::int64_t article_id) {
  if (const auto old = stored_text(conn, article_id)) forget_text(conn, article_id, *old);
  auto s = conn.prepare(std::string(ARTICLE_TEXT_SQL) + " WHERE id = ?");
  s.bind(1, article_id);
  if (s.step()) store_text(conn, article_id, text_of_row(s));
}

void unindex_article(Connection& conn, std::int64_t article_id) {
  if (const auto old = stored_text(conn, article_id)) forget_text(conn, article_id, *old);
}

void clear_search_index(Connection& conn) {
  conn.exec("DELETE FROM article_search");
  conn.exec("INSERT INTO article_fts (article_fts) VALUES ('delete-all')");
}

}  // namespace norta::db
