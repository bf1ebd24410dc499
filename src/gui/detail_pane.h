#pragma once
#include <QFrame>
#include <QString>
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "db/database.h"
#include "highlight_label.h"
#include "style.h"

class QGridLayout;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;

namespace norta::gui {

class LinkLabel;
class Prompts;
class WheelRouter;

// The article's URL as the pane shows it: whole up to 60 characters, else its first 57 and "…".
QString shorten_url(std::string_view url);
// Stars and word of an importance value: "★★★ 高"; no stars for zero or less, no word outside 1-3.
QString importance_text(std::int64_t importance);

// The right-hand pane: every field of the picked article, the link to its official page, and the
// one place where the user's memo is written and stored.
class DetailPane final : public QFrame {
  Q_OBJECT

 public:
  static constexpr std::array<ColorEntry, 13> COLORS = {{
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
      {"deadline_soon", "#D97706"},
      {"deadline_urgent", "#DC2626"},
      {"deadline_closed", "#9CA3AF"},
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

  // With a wheel router, the wheel over the pane or any widget inside it scrolls the pane.
  DetailPane(db::Store store, Prompts* prompts, WheelRouter* wheel, QWidget* parent);

  // Shows the article and makes it the current one; the memo box takes its stored memo, or the
  // text typed for it that the store refused.
  void show_article(const db::Article& article);
  // Forgets the current article and puts the empty display back.
  void show_empty();
  // The article shown, or none.
  std::optional<std::int64_t> current_id() const;
  // A status written to the store: the status line shows it when that article is shown.
  void show_status(std::int64_t article_id, const QString& status);
  // An article gone from the store: the pane empties when it was showing it.
  void forget(std::int64_t article_id);
  // The current article as a teammate changed it: shown again, apart from a memo the user is
  // typing.
  void refresh_article(const db::Article& article);
  // The list's search text: its words are marked in the title and the summary as the hit
  // keywords are, in the article shown now and in every one shown later.
  void set_search_text(const QString& text);
  // Stores the memo box's text, stripped, as the current article's memo. True when stored or
  // when there is nothing to store; false when the store refused it, or when a teammate changed
  // the memo since it was read (the user is then asked which memo stays).
  bool save_memo();
  // Whether the memo box holds, stripped, another text than the article's stored memo.
  bool memo_changed() const;
  // save_memo when the memo changed; true when nothing needed storing.
  bool save_changed_memo();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  static QString color(std::string_view key) { return color_text(COLORS, key); }
  void build();
  QFrame* build_header();
  // The scroll area and the grid of rows inside it.
  QGridLayout* build_scroll_area();
  // Title and summary; importance, category, publisher and date; the rows after them.
  void build_summary_rows(QGridLayout* grid);
  void build_fact_rows(QGridLayout* grid);
  void build_deadline_row(QGridLayout* grid);
  void build_link_row(QGridLayout* grid);
  // Status, its note, the memo and its save button.
  void build_triage_rows(QGridLayout* grid);
  // The hit reason and the points to check.
  void build_reason_rows(QGridLayout* grid);
  void name_widgets();
  void add_copy_actions();
  // Marks the stored hit keywords and the search words in the title and the summary.
  void mark_hits(std::string_view hit_keywords);
  void open_link();
  void show_link_state(bool openable);
  static void copy_text(const QString& text);
  // The deadline row: its line and colour, the note of a changed deadline, the note of one that
  // could not be read; hidden without a deadline.
  void show_deadline(const std::optional<std::string>& deadline,
                     const std::optional<std::string>& previous);
  void add_to_calendar();
  void warn_memo_not_saved();
  // The status, with who set it and when on a team store.
  void show_status_line();
  // A teammate changed the memo since it was read: the box shows theirs and the user chooses
  // whether theirs stays or `mine` replaces it.
  void ask_which_memo(std::int64_t id, const db::MemoSave& stored, const std::string& mine);
  // A save found no article: the pane empties and says so, with the typed memo.
  void tell_article_gone(const std::string& memo);

  db::Store store_;
  Prompts* prompts_;
  // The article shown, or none.
  std::optional<db::Article> article_;
  // Memos the store refused, by article id: shown again when that article is picked, so typed
  // text survives moving to another row until a save succeeds.
  std::unordered_map<std::int64_t, QString> unsaved_memos_;
  bool memo_warning_posted_ = false;
  // The words of the list's search, normalised; empty without a search.
  std::vector<std::string> search_words_;

  // The title and the summary mark the article's hit keywords wherever they occur.
  HighlightLabel* title_label_ = nullptr;
  QLabel* importance_label_ = nullptr;
  // "根拠：" and why the article got its importance; hidden for rows stored without a reason.
  QLabel* importance_reason_label_ = nullptr;
  QLabel* category_label_ = nullptr;
  QLabel* source_label_ = nullptr;
  QLabel* date_label_ = nullptr;
  QWidget* deadline_caption_cell_ = nullptr;
  QWidget* deadline_value_cell_ = nullptr;
  QLabel* deadline_label_ = nullptr;
  QLabel* deadline_change_label_ = nullptr;
  QPushButton* calendar_button_ = nullptr;
  LinkLabel* url_link_ = nullptr;
  QPushButton* open_button_ = nullptr;
  QPlainTextEdit* summary_box_ = nullptr;
  QLabel* hit_reason_label_ = nullptr;
  QPlainTextEdit* expected_box_ = nullptr;
  QLabel* status_label_ = nullptr;
  QPlainTextEdit* memo_box_ = nullptr;
  QPushButton* save_button_ = nullptr;
  QScrollArea* scroll_area_ = nullptr;
};

}  // namespace norta::gui
