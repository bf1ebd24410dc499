#pragma once
#include <QFrame>
#include <QHash>
#include <QString>

#include "db/database.h"
#include "services/run_progress.h"
#include "services/run_report.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QSpacerItem;
class QTimer;

namespace norta::gui {

// The dark header bar: title, version, edition and, at the right, the time of the last check.
class HeaderBar final : public QFrame {
  Q_OBJECT

 public:
  explicit HeaderBar(QWidget* parent = nullptr);
  // Shows "最終確認：" followed by the stored value, or by 未確認 when it is empty.
  void show_last_checked(const QString& stored_value);

 signals:
  // The 取得状況 link beside the last check.
  void health_clicked();

 private:
  QLabel* last_check_label_ = nullptr;
};

// The toolbar: the update button and the dialog buttons, the run status text, the progress of
// a run and, given by the article list, its count text.
class Toolbar final : public QFrame {
  Q_OBJECT

 public:
  Toolbar(QWidget* count_label, QWidget* parent = nullptr);

  QString status_text() const;
  void set_status_text(const QString& text);
  // The start of a run: the button is disabled and the bar appears at 0.
  void show_running();
  void show_progress(const services::ProgressUpdate& update);
  // The end of a run: its outcome texts; the bar goes 1.5 s later and idle_due comes 5 s later.
  void show_outcome(const services::RunReport& report);
  // A run that ended without an outcome: the button is back and the bar goes.
  void show_stopped();
  // A run the user stopped: "中止しました", the button back, the bar gone; idle_due comes 5 s
  // later (the last check time shown then is the previous run's).
  void show_user_stopped();
  // A status change or delete that can be undone: its text in the status line and, beside it,
  // the link 「元に戻す」; hide_undo takes the link away.
  void offer_undo(const QString& text);
  void hide_undo();
  // Shows the idle status in `delay`; a new run stops the waiting.
  void schedule_idle(int delay_ms);
  // Below this width the buttons lose some of their side padding, so the texts between them
  // keep their room.
  static constexpr int COMPACT_BELOW_WIDTH = 1100;
  bool is_compact() const;

 signals:
  void update_clicked();
  // The stop button, enabled only while a run is in progress.
  void stop_clicked();
  void keywords_clicked();
  void source_settings_clicked();
  void csv_clicked();
  void data_management_clicked();
  void help_clicked();
  // The time to replace a passing run status with the idle text.
  void idle_due();
  void undo_clicked();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void hide_progress();

  QPushButton* update_button_ = nullptr;
  QPushButton* stop_button_ = nullptr;
  QLabel* status_label_ = nullptr;
  QLabel* undo_link_ = nullptr;
  QWidget* progress_box_ = nullptr;
  QProgressBar* progress_bar_ = nullptr;
  QLabel* progress_label_ = nullptr;
  QTimer* hide_progress_timer_ = nullptr;
  QTimer* idle_timer_ = nullptr;
  // The full width of each gap of the row, kept while the row is compact.
  QHash<QSpacerItem*, int> gap_widths_;
};

// The information panel of the maker's series, under the detail pane. On a short window its
// product lines and tagline fold away, so the pane keeps the room for the title and the memo;
// the heading and the link stay.
class SeriesPanel final : public QFrame {
  Q_OBJECT

 public:
  // Below this height of the pane's column, only the heading and the link are shown.
  static constexpr int FULL_PANEL_MIN_COLUMN_HEIGHT = 720;

  SeriesPanel(const char* brand_name, const char* series_url, QWidget* parent = nullptr);
  // Folds or unfolds the panel as `column` (the widget that holds the pane and this panel) is
  // resized.
  void follow_height_of(QWidget* column);
  bool is_folded() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void fit_to(int column_height);

  QWidget* details_ = nullptr;
};
// The footer with the scope note and the disclaimer.
QFrame* make_footer();

}  // namespace norta::gui
