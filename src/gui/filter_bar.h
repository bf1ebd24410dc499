#pragma once
#include <QObject>
#include <QString>

#include "db/database.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QLineEdit;
class QTimer;

namespace norta::gui {

struct ListState;

// The bar over the article list: the four choices, the search box and the three check boxes.
// It holds the filters the user picked, remembers them between starts, and clears them; the
// list reads them on every load.
class FilterBar final : public QObject {
  Q_OBJECT

 public:
  FilterBar(db::Store store, QObject* parent);

  QFrame* widget() const { return bar_; }

  // What the list loads with: every choice, the check boxes and the trimmed search.
  db::ArticleFilters filters() const;
  // The chosen status (すべて when none is).
  QString status() const;
  // Writes the filters into the list's remembered state.
  void save_to(ListState& state) const;
  // Puts the filters back without a reload. A publisher the choices no longer offer leaves
  // すべて chosen.
  void restore(const ListState& state);
  // Every filter but 「対象外も表示」 and the search back to showing everything, without a reload.
  void clear();
  // Ticks 「対象外も表示」, which reloads.
  void show_out_of_scope();
  // Refills the publisher choices; true when the chosen publisher had to fall back to すべて.
  bool refresh_source_choices();
  // A search still waiting for its delay runs now; true when one was waiting.
  bool flush_search();

 signals:
  // A filter or the search changed: the list loads again.
  void changed();
  // Down or Enter in the search box.
  void first_result_wanted();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void build_search_field();
  QCheckBox* add_check(const char* text, const char* name);

  db::Store store_;
  QFrame* bar_ = nullptr;
  QComboBox* status_choice_ = nullptr;
  QComboBox* importance_choice_ = nullptr;
  QComboBox* source_type_choice_ = nullptr;
  QComboBox* source_choice_ = nullptr;
  QCheckBox* hide_low_check_ = nullptr;
  QCheckBox* open_only_check_ = nullptr;
  QCheckBox* show_out_of_scope_check_ = nullptr;
  // Typing restarts the timer; the list reloads when it runs out.
  QLineEdit* search_field_ = nullptr;
  QTimer* search_timer_ = nullptr;
};

}  // namespace norta::gui
