#pragma once
#include <QDialog>
#include <QString>
#include <array>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "db/database.h"
#include "style.h"

class QLabel;

namespace norta::gui {

class Prompts;
class StoreChoiceBox;

// The modal window that deletes every stored article, with its status and memo, after a
// question; keywords and fetch settings stay. After a deletion it calls `on_cleared`, through
// which the main window re-reads last_checked into its header and reloads its list. On a team
// store the clear is refused: the articles are the whole team's. It also holds the choice of
// the store (see StoreChoiceBox).
//
// Open it with
//   `(new DataManagementDialog(main_window, store, prompts, [this] { on_cleared(); }))->show();`
// — it is application-modal, deletes itself when closed and does not block the opener.
class DataManagementDialog final : public QDialog {
  Q_OBJECT

 public:
  static const QString EXPLANATION;
  static const QString WARNING_TEXT;
  static const QString TEAM_CLEAR_REFUSED;
  static constexpr std::array<ColorEntry, 5> COLORS = {{
      {"bg", "#F4F6FA"},
      {"header", "#1E2D4A"},
      {"header_fg", "#FFFFFF"},
      {"text", "#1E293B"},
      {"muted", "#64748B"},
  }};
  static QString color(std::string_view key) { return color_text(COLORS, key); }
  // The named button style of the application's style sheet. A button takes it with
  // `setProperty(STYLE_PROPERTY, DANGER_STYLE)`.
  static constexpr const char* STYLE_PROPERTY = "styleName";
  static constexpr const char* DANGER_STYLE = "danger";

  DataManagementDialog(QWidget* parent, db::Store store, Prompts* prompts,
                       std::function<void()> on_cleared = {});

  // The count text now shown for `total`, `unread` or `memo_count`.
  QString stat_text(const std::string& key) const;

  void refresh_stats();
  void clear_articles();
  // Called after articles were moved onto the team store the window works on.
  void set_on_moved(std::function<void()> on_moved);
  StoreChoiceBox* store_choice() const { return store_choice_; }

 private:
  void build_ui();

  db::Store store_;
  Prompts* prompts_;
  std::function<void()> on_cleared_;
  std::map<std::string, QLabel*> stat_labels_;
  StoreChoiceBox* store_choice_ = nullptr;
};

}  // namespace norta::gui
