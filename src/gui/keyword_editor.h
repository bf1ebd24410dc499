#pragma once
#include <QDialog>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "db/database.h"
#include "keyword_list_model.h"
#include "style.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QTreeView;
class QVBoxLayout;
class QWidget;

namespace norta::gui {

class Prompts;

// The modal editor of the watched keywords. Every edit stays in the working list until
// "保存して閉じる" replaces the stored list in one go; "キャンセル" and the close button drop them.
//
// Open it with `(new KeywordEditorDialog(main_window, store, prompts))->show();` — it is
// application-modal, deletes itself when closed and does not block the opener.
class KeywordEditorDialog final : public QDialog {
  Q_OBJECT

 public:
  static const std::array<const char*, 18> CATEGORIES;
  static const QStringList FILTER_CATEGORY_OPTIONS;  // "すべて", then CATEGORIES
  static constexpr const char* CHECK_ON = KeywordListModel::CHECK_ON;
  static constexpr const char* CHECK_OFF = KeywordListModel::CHECK_OFF;
  static const QString EXPLANATION;
  static constexpr std::array<ColorEntry, 6> COLORS = {{
      {"bg", "#F4F6FA"},
      {"header", "#1E2D4A"},
      {"header_fg", "#FFFFFF"},
      {"text", "#1E293B"},
      {"muted", "#64748B"},
      {"row_alt", "#F0F4FF"},
  }};
  static QString color(std::string_view key) { return color_text(COLORS, key); }

  static constexpr QSize PREFERRED_SIZE{1240, 880};
  static constexpr QSize FLOOR_SIZE{1040, 700};
  static constexpr QSize MINIMUM_SIZE{960, 660};

  KeywordEditorDialog(QWidget* parent, db::Store store, Prompts* prompts);

  // The size the dialog opens at on a screen of `screen` pixels (none: unknown).
  static QSize initial_size_for(std::optional<QSize> screen);
  // Where a window of `size` goes: centred on `parent` (client area in screen coordinates) or,
  // without one, on `screen`, then kept within `screen`.
  static QPoint centred_position(QSize size, std::optional<QRect> parent, QRect screen);

  // The working list with every unsaved edit, in its saving order.
  const std::vector<db::Keyword>& keywords() const { return keywords_; }

  void refresh_list();
  // Positions in the working list of the records that pass the current filters.
  std::vector<std::size_t> filtered_keywords() const;
  void clear_filters();
  void toggle_detail();
  void add_keyword();
  void delete_selected();
  void preset_primary();
  void preset_all_on();
  void preset_all_off();
  void preset_visible_on();
  void preset_visible_off();
  void save();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void set_initial_size();
  void center_on_parent();
  void build_ui();
  // The sections of the dialog, top to bottom; each adds itself to `root`.
  void build_filter_bar(QVBoxLayout* root);
  void build_add_delete_section(QVBoxLayout* root);
  void build_list(QVBoxLayout* root);
  void build_presets(QVBoxLayout* root);
  void build_bottom_buttons(QVBoxLayout* root);
  bool on_tree_click(const QPoint& viewport_pos);
  void set_visible_enabled(bool on);
  std::int64_t next_id() const;

  db::Store store_;
  Prompts* prompts_;

  std::vector<db::Keyword> keywords_;
  QLineEdit* search_box_ = nullptr;
  QComboBox* category_filter_box_ = nullptr;
  bool detail_shown_ = false;
  QWidget* detail_frame_ = nullptr;
  QComboBox* category_box_ = nullptr;
  QLineEdit* new_text_box_ = nullptr;
  QLabel* count_label_ = nullptr;
  QTreeView* tree_view_ = nullptr;
  KeywordListModel* model_ = nullptr;
};

}  // namespace norta::gui
