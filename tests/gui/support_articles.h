/*
 * Helpers for GUI tests that seed twelve articles into a store, then read back which article ids
 * the main window's "article_list" view shows, locate a row by id, or look up one stored article.
 * The ids are read through the model's ROW_ID_ROLE on column 0, so tests compare the view's
 * current rows with the ids the seed produced.
 */
#pragma once
#include <QAbstractItemModel>
#include <QList>
#include <QTreeView>
#include <string>
#include <vector>

#include "article_list_model.h"
#include "db/database.h"
#include "main_window.h"
#include "support_window.h"

namespace norta::testing {

// Twelve articles: five from 消費者庁 (two unread), seven from other bodies; seven unread in
// all. Ids follow the order below, from 1.
struct SeedArticle {
  const char* source;
  int importance;
  const char* date;
  const char* status;
};
inline const std::vector<SeedArticle>& twelve_articles() {
  static const std::vector<SeedArticle> seed = {
      {"消費者庁", 3, "2026-05-14", "未読"},
      {"消費者庁", 2, "2026-05-13", "確認済み"},
      {"消費者庁", 2, "2026-05-12", "未読"},
      {"消費者庁", 1, "2026-05-11", "保留"},
      {"消費者庁", 1, "2026-05-10", "対応不要"},
      {"法務省", 3, "2026-05-09", "未読"},
      {"法務省", 2, "2026-05-08", "未読"},
      {"国税庁", 2, "2026-05-07", "未読"},
      {"国税庁", 1, "2026-05-06", "未読"},
      {"公正取引委員会", 2, "2026-05-05", "未読"},
      {"公正取引委員会", 3, "2026-05-04", "確認済み"},
      {"個人情報保護委員会", 2, "2026-05-03", "保留"},
  };
  return seed;
}

// Stores the twelve articles in a fresh store of the fixture, with their statuses.
inline void seed_twelve(const db::Store& store) {
  std::vector<db::NewArticle> batch;
  int n = 0;
  for (const auto& s : twelve_articles()) {
    ++n;
    // The counter n gives each article its own URL and title.
    batch.push_back(make_article("https://example.go.jp/news/" + std::to_string(n),
                                 "お知らせ " + std::to_string(n), s.importance, s.date, s.source));
  }
  db::upsert_articles(store, batch);
  n = 0;
  // Statuses are set in a second pass by id, which relies on the ids matching the seed's positions
  // from 1.
  for (const auto& s : twelve_articles()) db::update_article_status(store, ++n, s.status);
}

// Ids come out in the view model's row order, so they reflect whatever that model currently shows.
inline QList<qint64> shown_ids(const gui::MainWindow& w) {
  QList<qint64> ids;
  const QAbstractItemModel* model = norta::testing::find<QTreeView>(w, "article_list")->model();
  for (int r = 0; r < model->rowCount(); ++r) {
    ids << model->index(r, 0).data(gui::ArticleListModel::ROW_ID_ROLE).toLongLong();
  }
  return ids;
}

inline QModelIndex row_of(const gui::MainWindow& w, qint64 id) {
  const QAbstractItemModel* model = norta::testing::find<QTreeView>(w, "article_list")->model();
  for (int r = 0; r < model->rowCount(); ++r) {
    if (model->index(r, 0).data(gui::ArticleListModel::ROW_ID_ROLE).toLongLong() == id) {
      return model->index(r, 0);
    }
  }
  // An invalid index means the id is not among the shown rows.
  return {};
}

inline db::Article stored_article(const db::Store& store, std::int64_t id) {
  for (auto& a : db::fetch_articles(store)) {
    if (a.id == id) return a;
  }
  // A default Article comes back when no stored article has this id.
  return {};
}

}  // namespace norta::testing
