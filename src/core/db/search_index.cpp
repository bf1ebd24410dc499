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

namespace {

bool is_quote(char32_t cp) {
  return cp == U'"' || cp == U'\uFF02';
}

bool is_minus(char32_t cp) {
  return cp == U'-' || cp == U'\uFF0D';
}

// A piece of the search text between blanks, or one quoted phrase.
struct Token {
  std::string text;
  bool exclude = false;
  bool is_or = false;  // a bare OR, an operator when a term stands on both sides
};

std::vector<Token> tokens_of(std::string_view query) {
  std::vector<Token> out;
  std::size_t i = 0;
  const auto peek = [&](std::size_t at, std::size_t* next = nullptr) -> char32_t {
    if (at >= query.size()) return 0;
    std::size_t j = at;
    const char32_t cp = text::next_code_point(query, j);
    if (next != nullptr) *next = j;
    return cp;
  };
  while (i < query.size()) {
    std::size_t next = i;
    char32_t cp = peek(i, &next);
    if (text::is_space(cp)) {
      i = next;
      continue;
    }
    Token token;
    // A minus leaves a term out only when a term follows it at once.
    if (is_minus(cp)) {
      std::size_t after = next;
      const char32_t following = peek(next, &after);
      if (following != 0 && !text::is_space(following)) {
        token.exclude = true;
        i = next;
        cp = following;
        next = after;
      }
    }
    if (is_quote(cp)) {
      // The phrase runs to the next quote of either width; without one the quote is text.
      std::size_t j = next;
      std::size_t phrase_end = std::string_view::npos;
      while (j < query.size()) {
        std::size_t k = j;
        if (is_quote(text::next_code_point(query, k))) {
          phrase_end = j;
          break;
        }
        j = k;
      }
      if (phrase_end != std::string_view::npos) {
        token.text = std::string(query.substr(next, phrase_end - next));
        if (text::trim(token.text).empty()) token.text.clear();
        i = peek(phrase_end, &next) != 0 ? next : query.size();
        if (!token.text.empty()) out.push_back(std::move(token));
        continue;
      }
    }
    // A word: up to the next blank.
    std::size_t j = i;
    while (j < query.size()) {
      std::size_t k = j;
      if (text::is_space(text::next_code_point(query, k))) break;
      j = k;
    }
    token.text = std::string(query.substr(i, j - i));
    if (!token.exclude && (token.text == "OR" || token.text == "\uFF2F\uFF32")) token.is_or = true;
    i = j;
    out.push_back(std::move(token));
  }
  return out;
}

}  // namespace

std::vector<SearchGroup> parse_search(std::string_view query) {
  const std::vector<Token> tokens = tokens_of(query);
  std::vector<SearchGroup> groups;
  bool join_next = false;  // the last token was an OR joining the next term to the last group
  for (std::size_t t = 0; t < tokens.size(); ++t) {
    const Token& token = tokens[t];
    if (token.is_or) {
      const bool term_before = !groups.empty() && !join_next && t > 0;
      const bool term_after = t + 1 < tokens.size() && !tokens[t + 1].is_or;
      if (term_before && term_after) {
        join_next = true;
        continue;
      }
    }
    SearchTerm term{text::nfkc_lower(token.text), token.exclude};
    if (term.text.empty()) continue;
    if (join_next) {
      groups.back().push_back(std::move(term));
    } else {
      groups.push_back(SearchGroup{std::move(term)});
    }
    join_next = false;
  }
  return groups;
}

std::vector<std::string> search_words(std::string_view query) {
  std::vector<std::string> words;
  for (const SearchGroup& group : parse_search(query)) {
    for (const SearchTerm& term : group) {
      if (term.exclude) continue;
      if (std::find(words.begin(), words.end(), term.text) == words.end()) {
        words.push_back(term.text);
      }
    }
  }
  return words;
}

std::optional<SearchCondition> search_condition(const std::vector<SearchGroup>& groups,
                                                std::string_view id_column) {
  // Groups of long words to find are the index's work; the others, and every term left out,
  // are checked on the stored text of the rows the index leaves.
  std::string match;
  std::vector<std::string> scanned_sql;
  std::vector<std::string> scanned_binds;
  for (const SearchGroup& group : groups) {
    if (group.empty()) continue;
    const bool indexed = std::all_of(group.begin(), group.end(), [](const SearchTerm& t) {
      return !t.exclude && text::cp_length(t.text) >= INDEXED_WORD_CHARS;
    });
    if (indexed) {
      std::string any;
      for (const SearchTerm& t : group) any += (any.empty() ? "" : " OR ") + fts_string(t.text);
      if (!match.empty()) match += " AND ";
      match += group.size() == 1 ? any : "(" + any + ")";
      continue;
    }
    std::string any;
    for (const SearchTerm& t : group) {
      any += any.empty() ? "" : " OR ";
      any += t.exclude ? "instr(body, ?) = 0" : "instr(body, ?) > 0";
      scanned_binds.push_back(t.text);
    }
    scanned_sql.push_back(group.size() == 1 ? any : "(" + any + ")");
  }
  if (match.empty() && scanned_sql.empty()) return std::nullopt;

  // The unary plus keeps the planner from looking each hit up by id and sorting them all: it
  // walks the list's covering index in the list's order instead and keeps the rows found.
  std::string column = "+";
  column += id_column;
  SearchCondition out;
  const std::string indexed = "SELECT rowid FROM article_fts WHERE article_fts MATCH ?";
  if (scanned_sql.empty()) {
    out.sql = column + " IN (" + indexed + ")";
    out.binds.push_back(match);
    return out;
  }
  // The scan reads the stored text; a group of long words first narrows the rows scanned.
  out.sql = column + " IN (SELECT id FROM article_search WHERE ";
  if (!match.empty()) {
    out.sql += "id IN (" + indexed + ") AND ";
    out.binds.push_back(match);
  }
  for (std::size_t i = 0; i < scanned_sql.size(); ++i) {
    out.sql += (i == 0 ? "" : " AND ") + scanned_sql[i];
  }
  out.sql += ")";
  out.binds.insert(out.binds.end(), scanned_binds.begin(), scanned_binds.end());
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
