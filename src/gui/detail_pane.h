#pragma once
#include <QFrame>
#include <QString>
#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "db/database.h"
#include "highlight_label.h"
#include "style.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;

namespace norta::gui {

class LinkLabel;
class Prompts;

// The article's URL as the pane shows it: whole up to 60 characters, else its first 57 and "…".
QString shorten_url(std::string_view url);
// Stars and word of an importance value: "★★★ 高"; no stars for zero or less, no word outside 1-3.
QString importance_text(std::int64_t importance);

// The right-hand pane: every field of the picked article, the link to its official page, and the
// one place where the user's memo is written and stored.
class DetailPane final : public QFrame {
  Q_OBJECT

 public:
  static constexpr std::array<ColorEntry, 10> COLORS = {{
      {"panel", "#FFFFFF"},
      {"header", "#1E2D4A"},
      {"header_fg", "#FFFFFF"},
      {"text", "#1E293B"},
      {"muted", "#64748B"},
      {"url", "#2563EB"},
      {"badge_1", "#DC2626"},
      {"badge_2", "#F59E0B"},
      {"badge_3", "#6B7280"},
      {"hit", "#FDE68A"},
  }};
  static constexpr std::array<std::pair<int, const char*>, 3> IMPORTANCE_LABEL = {
      {{1, "低"}, {2, "中"}, {3, "高"}}};
  static constexpr std::array<std::pair<int, const char*>, 3> IMPORTANCE_COLOR = {
      {{1, "badge_3"}, {2, "badge_2"}, {3, "badge_1"}}};
  static constexpr const char* EMPTY_TITLE = "（記事を選択してください）";
  // Put before the stored reason of the rating in the row under the importance.
  static constexpr const char* REASON_PREFIX = "根拠：";
  static constexpr const char* STATUS_NOTE =
      "※ ステータスは左側一覧の右クリックメニューから変更できます。";

  DetailPane(db::Store store, Prompts* prompts, QWidget* parent);

  // Shows the record and makes it the current one. The pointer is the window's own loaded
  // record, so a memo saved here is seen by the list without a reload.
  void load_article(std::shared_ptr<db::Article> article);
  // Puts the empty display back; the current record is left to the caller to clear.
  void _show_empty();
  // Stores the memo box's text, stripped, as the current record's memo. True when stored or
  // when there is nothing to store; false when the store refused it.
  bool _save_memo();

  // The record now shown, or none.
  std::shared_ptr<db::Article> _article;

  // Widgets the window's tests read.
  // The title and the summary mark the article's hit keywords wherever they occur.
  HighlightLabel* _title_var = nullptr;
  QLabel* _importance_var = nullptr;
  // "根拠：" and why the article got its importance; hidden for rows stored without a reason.
  QLabel* _importance_reason_var = nullptr;
  QLabel* _category_var = nullptr;
  QLabel* _source_var = nullptr;
  QLabel* _date_var = nullptr;
  LinkLabel* _url_var = nullptr;
  QPushButton* _open_btn = nullptr;
  QPlainTextEdit* _summary_text = nullptr;
  QLabel* _hit_reason_var = nullptr;
  QPlainTextEdit* _expected_text = nullptr;
  QLabel* _status_var = nullptr;
  QPlainTextEdit* _memo_text = nullptr;
  QPushButton* _save_btn = nullptr;
  QScrollArea* _scroll = nullptr;

 signals:
  // A memo reached the store; the window copies it into its own record of that article.
  void memo_saved(qint64 article_id, const QString& memo);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  static QString color(std::string_view key) { return color_text(COLORS, key); }
  void _build();
  void _set_text(QPlainTextEdit* box, const QString& text);
  // Marks the stored hit keywords in the title and the summary.
  void _mark_hits(std::string_view hit_keywords);
  void _open_link();
  void _warn_memo_not_saved();

  db::Store _store;
  Prompts* _prompts;
  // Memos the store refused, by article id: shown again when that article is picked, so typed
  // text survives moving to another row until a save succeeds.
  std::unordered_map<std::int64_t, QString> _unsaved_memos;
  bool _memo_warning_posted = false;
};

}  // namespace norta::gui
