// Moving one computer's file onto the team's server: everything a row holds arrives once, what
// the team holds already is listed when it differs and never overwritten; and the words a
// failure to connect is told in.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <tuple>
#include <vector>

#include "db/database.h"
#include "db/team_failure.h"
#include "db/team_move.h"
#include "db/team_store.h"
#include "support/engine_store.h"
#include "support/new_article.h"
#include "text/utf8.h"

namespace norta::db {
namespace {

using norta::testing::article;
using norta::testing::Engine;
using norta::testing::EngineStore;

// This computer's file and a fresh team database, both set up.
struct MoveFixture {
  EngineStore local{Engine::local};
  EngineStore team{Engine::team};

  // Moves the local file into the team's TeamStore. The team engine's Store is dereferenced for
  // its team pointer, so it has to carry one.
  MoveReport move() const { return move_to_team(local.store, *team.store.team); }
  // id_of gives a negative id when the address is not stored in the team database, and the helper
  // then returns nullopt without fetching.
  std::optional<Article> team_article(const std::string& url) const {
    const std::int64_t id = team.id_of(url);
    return id < 0 ? std::nullopt : fetch_article(team.store, id);
  }
};

// Counts the ids the article search returns for the words, converted to a signed count to compare
// with the integer literals in the checks.
std::int64_t search_count(const Store& store, const std::string& words) {
  ArticleFilters f;
  f.search = words;
  return static_cast<std::int64_t>(fetch_article_ids(store, f).ids.size());
}

TEST(TeamMove, CopiesEveryFieldOnceAndASecondMoveCopiesNothing) {
  MoveFixture f;
  // The team's own article first, so the copies' ids are the server's, not the file's.
  upsert_articles(f.team.store, {article("https://example.go.jp/team-own", "チームの記事")});

  // The third argument comes back as importance 3 on the team's copy, so it has to survive the
  // move.
  NewArticle call = article("https://public-comment.e-gov.go.jp/1", "意見公募の案件", 3);
  call.deadline = "2026-06-01T23:59:00";
  call.hit_keywords = "個人情報";
  call.source_type = "パブコメ";
  upsert_articles(f.local.store, {call, article("https://example.go.jp/plain", "普通の記事", 1),
                                  article("https://example.go.jp/gone", "消した記事")});
  // Upserting the same address with a new deadline keeps the first deadline as previous_deadline
  // and leaves one row in deadline_changes. The team's copy is later checked for both.
  call.deadline = "2026-06-15T23:59:00";  // a later run saw the deadline move
  upsert_articles(f.local.store, {call});
  const std::int64_t call_id = f.local.id_of("https://public-comment.e-gov.go.jp/1");
  update_article_status(f.local.store, call_id, STATUS_ON_HOLD);
  update_article_memo(f.local.store, call_id, "法務部で検討中");
  // A deleted address is not copied as an article but is reported in deleted_addresses. It still
  // stops a later run on the team store from adding it again.
  ASSERT_TRUE(delete_article(f.local.store, f.local.id_of("https://example.go.jp/gone")));
  std::vector<Keyword> keywords = fetch_keywords(f.local.store);
  keywords.push_back({0, "電子帳簿保存", "キーワード", 0});
  save_keywords(f.local.store, keywords);
  // Read before the move so that a rise afterwards shows the move changed the team's keyword list.
  const std::uint64_t generation = keywords_generation(f.team.store);

  const MoveReport first = f.move();
  // Two copied: the comment call and the plain article. The team's own article is not in the file,
  // and the deleted one only counts in deleted_addresses.
  EXPECT_EQ(first.copied, 2);
  EXPECT_EQ(first.skipped, 0);
  EXPECT_TRUE(first.differing.empty());
  EXPECT_EQ(first.deleted_addresses, 1);
  EXPECT_EQ(first.keywords_added, 1);

  const Article here = *fetch_article(f.local.store, call_id);
  const std::optional<Article> there = f.team_article("https://public-comment.e-gov.go.jp/1");
  ASSERT_TRUE(there);
  // The team stored its own article first, so the copy takes the server's next id rather than the
  // file's.
  EXPECT_NE(there->id, here.id);
  // Each pair of optional fields is compared by name, and the name is printed when it differs.
  for (const auto& [name, mine, theirs] :
       std::vector<std::tuple<const char*, std::optional<std::string>, std::optional<std::string>>>{
           {"status", here.status, there->status},
           {"memo", here.user_memo, there->user_memo},
           {"deadline", here.deadline, there->deadline},
           {"previous deadline", here.previous_deadline, there->previous_deadline},
           {"keywords", here.hit_keywords, there->hit_keywords},
           {"type", here.source_type, there->source_type},
           {"created", here.created_at, there->created_at},
           {"updated", here.updated_at, there->updated_at},
       }) {
    EXPECT_EQ(mine, theirs) << name;
  }
  EXPECT_EQ(there->previous_deadline, "2026-06-01T23:59:00");
  EXPECT_EQ(there->importance, 3);
  EXPECT_EQ(there->title, "意見公募の案件");
  // The search finds the memo, and a run finds each address stored or deleted.
  EXPECT_EQ(search_count(f.team.store, "検討中"), 1);
  // All three are skipped, including the http scheme and the capitalised host. So the team store
  // matches these spellings to the copied address and to the deleted one it received.
  const UpsertResult again = upsert_articles(
      f.team.store, {article("http://example.go.jp/plain"), article("https://example.go.jp/gone"),
                     article("http://Example.go.jp/gone")});
  EXPECT_EQ(again.added, 0);
  EXPECT_EQ(again.skipped, 3);
  const auto team_keywords = fetch_keywords(f.team.store);
  const auto added = std::find_if(team_keywords.begin(), team_keywords.end(),
                                  [](const Keyword& k) { return k.text == "電子帳簿保存"; });
  ASSERT_NE(added, team_keywords.end());
  // The keyword keeps the disabled state it had in the file.
  EXPECT_EQ(added->enabled, 0);
  // Equal sizes mean the move added only the new keyword, with no duplicates of entries the team
  // list already held.
  EXPECT_EQ(team_keywords.size(), keywords.size());
  EXPECT_GT(keywords_generation(f.team.store), generation);

  const std::uint64_t after_first = keywords_generation(f.team.store);
  // A second move finds both articles already on the team and skips them. It changes no count and
  // no keyword generation, and the deadline history still has its single row.
  const MoveReport second = f.move();
  EXPECT_EQ(second.copied, 0);
  EXPECT_EQ(second.skipped, 2);
  EXPECT_TRUE(second.differing.empty());
  EXPECT_EQ(second.deleted_addresses, 0);
  EXPECT_EQ(second.keywords_added, 0);
  EXPECT_EQ(count_articles(f.team.store).total, 3);
  EXPECT_EQ(count_deleted_urls(f.team.store), 1);
  EXPECT_EQ(keywords_generation(f.team.store), after_first);
  EXPECT_EQ(f.team.number("SELECT COUNT(*) FROM norta.deadline_changes"), 1);
}

// The team's row wins: a differing status or memo is listed with both sides; an address the
// team deleted stays deleted, and one this computer deleted stays listed for the team.
TEST(TeamMove, WhatTheTeamHoldsIsListedWhenItDiffersAndNeverOverwritten) {
  MoveFixture f;
  upsert_articles(f.team.store, {article("https://example.go.jp/a", "告示の改正"),
                                 article("https://example.go.jp/same", "同じ記事"),
                                 article("https://example.go.jp/team-deleted"),
                                 article("https://example.go.jp/kept-by-team")});
  const std::int64_t team_a = f.team.id_of("https://example.go.jp/a");
  update_article_status(f.team.store, team_a, STATUS_CHECKED);
  update_article_memo(f.team.store, team_a, "チームのメモ");
  ASSERT_TRUE(delete_article(f.team.store, f.team.id_of("https://example.go.jp/team-deleted")));

  // The same article under another spelling of its address.
  upsert_articles(f.local.store, {article("http://Example.go.jp/a", "告示の改正"),
                                  article("https://example.go.jp/same", "同じ記事"),
                                  article("https://example.go.jp/team-deleted"),
                                  article("https://example.go.jp/kept-by-team")});
  // The local copy uses another spelling of the team's address, so the move has to match it as the
  // same article.
  const std::int64_t local_a = f.local.id_of("http://Example.go.jp/a");
  update_article_status(f.local.store, local_a, STATUS_ON_HOLD);
  update_article_memo(f.local.store, local_a, "手元のメモ");
  ASSERT_TRUE(delete_article(f.local.store, f.local.id_of("https://example.go.jp/kept-by-team")));

  // Two runs give the same report, which shows a difference is listed without writing the file's
  // status or memo over the team's.
  for (int run = 0; run < 2; ++run) {
    const MoveReport report = f.move();
    EXPECT_EQ(report.copied, 0);
    // The three skipped are the differing article, the identical one and the one the team deleted.
    // The address deleted here is neither copied nor counted as deleted, because the team still
    // holds it.
    EXPECT_EQ(report.skipped, 3);
    EXPECT_EQ(report.deleted_addresses, 0);
    // Only the article whose status and memo differ is listed. The identical one is skipped
    // silently.
    ASSERT_EQ(report.differing.size(), 1u);
    const MoveDifference& d = report.differing.front();
    EXPECT_EQ(d.title, "告示の改正");
    EXPECT_EQ(d.team_status, STATUS_CHECKED);
    EXPECT_EQ(d.team_memo, "チームのメモ");
    EXPECT_EQ(d.local_status, STATUS_ON_HOLD);
    EXPECT_EQ(d.local_memo, "手元のメモ");
  }
  const Article a = *fetch_article(f.team.store, team_a);
  EXPECT_EQ(a.status, STATUS_CHECKED);
  EXPECT_EQ(a.user_memo, "チームのメモ");
  // Three rows remain: the team deleted one, and the one this computer deleted is still present.
  EXPECT_EQ(count_articles(f.team.store).total, 3);
  EXPECT_EQ(count_deleted_urls(f.team.store), 1);
  EXPECT_GE(f.team.id_of("https://example.go.jp/kept-by-team"), 0);
}

// A server that refuses leaves the team as it was and the file untouched.
TEST(TeamMove, NothingIsCopiedWhenTheServerRefusesPartWay) {
  MoveFixture f;
  upsert_articles(f.local.store,
                  {article("https://example.go.jp/1"), article("https://example.go.jp/2")});
  // A member without the right to add keywords: the articles' inserts go back with them.
  std::vector<Keyword> keywords = fetch_keywords(f.local.store);
  keywords.push_back({0, "独自の語", "キーワード", 1});
  save_keywords(f.local.store, keywords);
  // The trigger raises on every keyword insert. The failure therefore comes after the articles
  // could have been inserted.
  f.team.exec(
      "CREATE FUNCTION norta.refuse() RETURNS trigger LANGUAGE plpgsql AS "
      "$$ BEGIN RAISE EXCEPTION 'refused'; END $$;"
      "CREATE TRIGGER refuse BEFORE INSERT ON norta.keywords "
      "FOR EACH ROW EXECUTE FUNCTION norta.refuse();");
  EXPECT_THROW(f.move(), DatabaseError);
  // No article reached the team. The article inserts are undone together with the refused keyword
  // insert.
  EXPECT_EQ(count_articles(f.team.store).total, 0);
  // The move reads the file without removing what it moves.
  EXPECT_EQ(count_articles(f.local.store).total, 2);
}

TEST(StoreFailureWords, TellTheCauseAndKeepTheServersMessage) {
  const struct {
    const char* message;
    // Only a fragment is checked, so the full wording can change without breaking the test.
    const char* told;  // a part of the words
  } cases[] = {
      {"connection to server at \"127.0.0.1\", port 1 failed: Connection refused\n\tIs the server "
       "running on that host and accepting TCP/IP connections?",
       "接続を受け付けませんでした"},
      {"could not translate host name \"db.example.jp\" to address: Name or service not known",
       "ホストが見つかりません"},
      {"connection to server at \"10.0.0.1\", port 5432 failed: timeout expired", "時間内に応答"},
      {"FATAL:  password authentication failed for user \"yamada\"", ".pgpass"},
      {"fe_sendauth: no password supplied", ".pgpass"},
      {"FATAL:  no pg_hba.conf entry for host \"10.0.0.2\", user \"yamada\"", "pg_hba.conf"},
      {"FATAL:  database \"norta\" does not exist", "データベースが見つかりません"},
      {"FATAL:  role \"yamada\" does not exist", "ユーザーがサーバーに登録されていません"},
      {"server certificate for \"db\" does not match host name \"db.example.jp\"",
       "指定したホストのものではありません"},
      {"SSL error: certificate verify failed", "CA 証明書"},
      {"something new went wrong", "接続できませんでした"},
  };
  for (const auto& c : cases) {
    const std::string words = describe_team_failure(c.message);
    // The explanation has to contain the fragment that names the cause.
    EXPECT_NE(words.find(c.told), std::string::npos) << c.message << " → " << words;
    // The server's message, trimmed of surrounding white space, has to appear inside the
    // explanation as well.
    EXPECT_NE(words.find(text::trim(c.message)), std::string::npos) << words;
  }
  // The store's own messages are in the user's words already.
  const std::string own = "チームのデータベースがまだ用意されていないか、古い版のままです。";
  // A message that is already the store's own comes back exactly as given, with nothing added.
  EXPECT_EQ(describe_team_failure(own), own);
}

}  // namespace
}  // namespace norta::db
