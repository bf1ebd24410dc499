/*
 * Builds the bars around the main window: the header, the toolbar, the series panel beside the
 * detail pane, and the footer. The toolbar is driven by the window through a fixed sequence:
 * show_running at the start of a run, show_progress for each step, then one of show_outcome,
 * show_stopped or show_user_stopped. Two single-shot timers started at the end hide the bar and
 * emit idle_due, and show_running stops both. The toolbar also switches to a compact form by
 * width, and the series panel folds by the height of the column it follows.
 */
#include "window_bars.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <array>
#include <cmath>
#include <tuple>

#include "folding_label.h"
#include "link_label.h"
#include "main_window_constants.h"
#include "store_wait.h"
#include "style.h"
#include "text_convert.h"
#include "url_opener.h"

namespace norta::gui {

namespace {

namespace C = main_window;

// Colours for the progress bar's own style sheet, so it stays visible on the dark toolbar.
constexpr const char* PROGRESS_TRACK_COLOR = "#E2E8F0";
constexpr const char* PROGRESS_BORDER_COLOR = "#93C5FD";
constexpr const char* PROGRESS_CHUNK_COLOR = "#22C55E";

// One line of the series panel: a bold name and a muted description beside it.
struct Product {
  const char* name;
  const char* description;
};
// The maker's series, in its fixed order; this program comes last.
constexpr std::array<Product, 3> SERIES_PRODUCTS = {{
    {"Quorvix シルベ", "契約書の期限・更新の管理補助"},
    {"Quorvix トモリ", "社内法務相談の受付・記録補助"},
    {"Quorvix ノルタ", "法令改正・省庁情報の確認補助 ← 本ソフト"},
}};

}  // namespace

HeaderBar::HeaderBar(QWidget* parent) : QFrame(parent) {
  setObjectName(QStringLiteral("header"));
  setFixedHeight(56);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  row->addSpacing(20);
  row->addWidget(
      styled_label(QStringLiteral("⚖  Quorvix ノルタ"), ui_font(16, true), C::color("header_fg")));
  row->addSpacing(20);
  // Version and edition come from the main window constants and are fixed for the life of the bar.
  row->addWidget(styled_label(to_qstring(C::VERSION), ui_font(9), QLatin1String(C::LIGHT_BLUE)));
  row->addSpacing(8);
  row->addWidget(styled_label(to_qstring(C::EDITION), ui_font(9), QLatin1String(C::AMBER)));
  row->addStretch(1);
  // Empty until show_last_checked is first called.
  last_check_label_ = styled_label(QString(), ui_font(9), QLatin1String(C::LIGHT_BLUE));
  last_check_label_->setObjectName(QStringLiteral("last_check"));
  row->addWidget(last_check_label_);
  row->addSpacing(12);
  auto* health = new QPushButton(QStringLiteral("取得状況"));
  health->setObjectName(QStringLiteral("health_button"));
  health->setFlat(true);
  health->setCursor(Qt::PointingHandCursor);
  health->setFont(ui_font(9, false, false, true));
  health->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; padding: 0; }")
                            .arg(QLatin1String(C::LIGHT_BLUE)));
  connect(health, &QPushButton::clicked, this, &HeaderBar::health_clicked);
  row->addWidget(health);
  row->addSpacing(20);
}

void HeaderBar::show_last_checked(const QString& stored_value) {
  // An empty stored value means no check has happened yet, so the database's not-checked text is
  // shown instead.
  last_check_label_->setText(QStringLiteral("最終確認：") + (stored_value.isEmpty()
                                                                 ? to_qstring(db::NOT_CHECKED_YET)
                                                                 : stored_value));
}

// The count label is made by the article list and only placed in this row. Reparenting it through
// the layout makes the toolbar its parent from then on.
Toolbar::Toolbar(QWidget* count_label, QWidget* parent) : QFrame(parent) {
  setObjectName(QStringLiteral("toolbar"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 8, 0, 8);
  row->setSpacing(0);

  update_button_ = make_button(to_qstring(services::UPDATE_BUTTON_TEXT), "update_button", true);
  connect(update_button_, &QPushButton::clicked, this, &Toolbar::update_clicked);
  stop_button_ = make_button(to_qstring(services::STOP_BUTTON_TEXT), "stop_button");
  // The stop button stays disabled until show_running enables it.
  stop_button_->setEnabled(false);
  // A stop only raises the run's flag, so it is taken while the window waits for the store.
  keep_usable_during_store_waits(stop_button_);
  connect(stop_button_, &QPushButton::clicked, this, [this] {
    stop_button_->setEnabled(false);  // one stop is enough; the run ends within a second
    emit stop_clicked();
  });
  auto* keywords = make_button(QStringLiteral("キーワード編集"), "keyword_button");
  connect(keywords, &QPushButton::clicked, this, &Toolbar::keywords_clicked);
  auto* sources = make_button(QStringLiteral("取得設定"), "source_settings_button");
  connect(sources, &QPushButton::clicked, this, &Toolbar::source_settings_clicked);
  auto* csv = make_button(QStringLiteral("CSV出力"), "csv_button");
  connect(csv, &QPushButton::clicked, this, &Toolbar::csv_clicked);

  // In a narrow window the status text folds onto two lines rather than being cut.
  status_label_ = styled_label(QStringLiteral("待機中"), ui_font(10, true), QLatin1String(C::AMBER),
                               new FoldingLabel);
  status_label_->setObjectName(QStringLiteral("fetch_status"));
  auto* undo = new LinkLabel(QStringLiteral("元に戻す（Ctrl+Z）"));
  undo->setObjectName(QStringLiteral("undo_link"));
  undo->setFont(ui_font(9, false, false, true));
  undo->setStyleSheet(
      QStringLiteral("color: %1; background: transparent;").arg(QLatin1String(C::LIGHT_BLUE)));
  // Hidden until offer_undo, and hidden again by hide_undo; the status text is left as it was.
  undo->hide();
  connect(undo, &LinkLabel::clicked, this, &Toolbar::undo_clicked);
  undo_link_ = undo;
  // The status text and the undo link beside it share the room left between the buttons.
  auto* status_box = new QWidget;
  auto* status_row = new QHBoxLayout(status_box);
  status_row->setContentsMargins(0, 0, 0, 0);
  status_row->setSpacing(10);
  status_row->addWidget(status_label_);
  status_row->addWidget(undo_link_);
  status_row->addStretch(1);

  progress_bar_ = new QProgressBar;
  progress_bar_->setObjectName(QStringLiteral("progress_bar"));
  // The range starts at 0..100; show_running switches it to a busy bar.
  progress_bar_->setRange(0, 100);
  progress_bar_->setValue(0);
  progress_bar_->setTextVisible(false);
  progress_bar_->setFixedWidth(180);
  progress_bar_->setFixedHeight(12);
  // The style's own bar draws nothing on the dark toolbar under the flat style: a light track
  // and a filled part that stand out from it.
  progress_bar_->setStyleSheet(
      QStringLiteral(
          "QProgressBar { background-color: %1; border: 1px solid %2; border-radius: 3px; }"
          "QProgressBar::chunk { background-color: %3; border-radius: 2px; }")
          .arg(QLatin1String(PROGRESS_TRACK_COLOR), QLatin1String(PROGRESS_BORDER_COLOR),
               QLatin1String(PROGRESS_CHUNK_COLOR)));
  progress_label_ = styled_label(QString(), ui_font(9), QLatin1String(C::LIGHT_BLUE));
  progress_label_->setObjectName(QStringLiteral("progress_text"));
  progress_box_ = new QWidget;
  progress_box_->setObjectName(QStringLiteral("progress_box"));
  auto* progress_row = new QHBoxLayout(progress_box_);
  progress_row->setContentsMargins(8, 0, 0, 0);
  progress_row->setSpacing(8);
  progress_row->addWidget(progress_bar_);
  progress_row->addWidget(progress_label_);
  // The whole box, bar and text together, appears only from show_running until hide_progress.
  progress_box_->hide();

  auto* data = make_button(QStringLiteral("データ管理"), "data_management_button");
  connect(data, &QPushButton::clicked, this, &Toolbar::data_management_clicked);
  auto* help = make_button(QStringLiteral("ヘルプ"), "help_button");
  connect(help, &QPushButton::clicked, this, &Toolbar::help_clicked);

  row->addSpacing(10);
  row->addWidget(update_button_);
  // Each gap is a spacer item of the row. resizeEvent halves them in compact mode, so their widths
  // here are the full ones.
  row->addSpacing(4 + 4);
  row->addWidget(stop_button_);
  row->addSpacing(10 + 4);
  row->addWidget(keywords);
  row->addSpacing(4 + 4);
  row->addWidget(sources);
  row->addSpacing(4 + 4);
  row->addWidget(csv);
  row->addSpacing(4 + 18);
  // Stretch factor 1 gives the status box all the width the fixed items leave over.
  row->addWidget(status_box, 1);
  row->addWidget(progress_box_);
  row->addSpacing(12);
  row->addWidget(count_label);
  row->addSpacing(12 + 4);
  row->addWidget(data);
  row->addSpacing(4 + 4);
  row->addWidget(help);
  row->addSpacing(10);

  // Both timers are single-shot; starting one again restarts its countdown instead of queueing a
  // second timeout.
  hide_progress_timer_ = new QTimer(this);
  hide_progress_timer_->setObjectName(QStringLiteral("hide_progress_timer"));
  hide_progress_timer_->setSingleShot(true);
  connect(hide_progress_timer_, &QTimer::timeout, this, &Toolbar::hide_progress);
  idle_timer_ = new QTimer(this);
  idle_timer_->setObjectName(QStringLiteral("restore_idle_timer"));
  idle_timer_->setSingleShot(true);
  connect(idle_timer_, &QTimer::timeout, this, &Toolbar::idle_due);
}

bool Toolbar::is_compact() const {
  // Before the first resize the property is unset and reads as false, so the bar starts in the
  // wide form.
  return property("compact").toBool();
}

void Toolbar::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  // For example, a width of 1099 is compact and 1100 is not. Nothing is redone unless the mode
  // actually changes.
  const bool compact = event->size().width() < COMPACT_BELOW_WIDTH;
  if (compact == is_compact()) return;
  setProperty("compact", compact);
  // The style sheet's rule for the property applies only once the buttons are polished again.
  for (QPushButton* button : findChildren<QPushButton*>()) {
    button->style()->unpolish(button);
    button->style()->polish(button);
  }
  // The gaps between the groups shrink to half.
  for (int i = 0; i < layout()->count(); ++i) {
    QSpacerItem* gap = layout()->itemAt(i)->spacerItem();
    if (gap == nullptr) continue;
    // The first visit records the gap's full width. Later visits read the recorded width, so
    // halving never compounds. A gap of 22 becomes 11 and returns to 22, and an odd 5 would become
    // 2.
    const int width = gap_widths_.value(gap, gap->sizeHint().width());
    gap_widths_.insert(gap, width);
    gap->changeSize(compact ? width / 2 : width, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
  }
  // The changed spacer sizes take effect only once the layout recomputes.
  layout()->invalidate();
}

QString Toolbar::status_text() const {
  return status_label_->text();
}

void Toolbar::set_status_text(const QString& text) {
  status_label_->setText(text);
}

void Toolbar::offer_undo(const QString& text) {
  status_label_->setText(text);
  undo_link_->show();
}

void Toolbar::hide_undo() {
  undo_link_->hide();
}

void Toolbar::schedule_idle(int delay_ms) {
  // A call while the timer is already running restarts it with the new delay.
  idle_timer_->start(delay_ms);
}

void Toolbar::show_running() {
  // The timers of the last run must not act on this one's progress.
  hide_progress_timer_->stop();
  idle_timer_->stop();
  update_button_->setEnabled(false);
  update_button_->setText(to_qstring(services::UPDATE_BUTTON_RUNNING_TEXT));
  stop_button_->setEnabled(true);
  status_label_->setText(to_qstring(services::RUNNING_STATUS_TEXT));
  // The sources fetch side by side, so the first one may take seconds to finish: until then the
  // bar moves as a busy bar rather than sitting empty.
  progress_bar_->setRange(0, 0);
  progress_label_->setText(to_qstring(services::RUNNING_PROGRESS_TEXT));
  // The box holds the bar and, right of it, its text, left of the count text.
  progress_box_->show();
}

void Toolbar::show_progress(const services::ProgressUpdate& update) {
  // The bar fraction is rounded to the nearest whole percent. For example, 0.4 gives 0 and the bar
  // stays busy, while 37.6 gives 38, which switches the range and sets 38.
  const int value = static_cast<int>(std::lround(update.bar));
  if (value > 0 && progress_bar_->maximum() == 0) progress_bar_->setRange(0, 100);
  // While the bar is still busy, a value of 0 is not set, so the moving busy bar is kept.
  if (progress_bar_->maximum() > 0) progress_bar_->setValue(value);
  // A step with no text changes only the bar; a step with text shows it in both the progress label
  // and the status line.
  if (update.text) {
    progress_label_->setText(to_qstring(*update.text));
    status_label_->setText(to_qstring(*update.text));
  }
}

void Toolbar::show_outcome(const services::RunReport& report) {
  stop_button_->setEnabled(false);
  update_button_->setEnabled(true);
  update_button_->setText(to_qstring(services::UPDATE_BUTTON_TEXT));
  // Restoring the range ends a busy bar that never got a nonzero step, so the bar always shows
  // full.
  progress_bar_->setRange(0, 100);
  progress_bar_->setValue(100);
  progress_label_->setText(to_qstring(report.progress_text));
  status_label_->setText(to_qstring(report.status_text));
  // The bar stays visible with the outcome text until the hide timer fires. The idle timer later
  // lets the window replace the status text.
  hide_progress_timer_->start(services::HIDE_PROGRESS_DELAY);
  idle_timer_->start(services::RESTORE_IDLE_DELAY);
}

// The status text is left as it was and no idle timer starts; only the user's stop goes on to set
// them.
void Toolbar::show_stopped() {
  stop_button_->setEnabled(false);
  update_button_->setEnabled(true);
  update_button_->setText(to_qstring(services::UPDATE_BUTTON_TEXT));
  hide_progress();
}

void Toolbar::show_user_stopped() {
  show_stopped();
  status_label_->setText(to_qstring(services::STOPPED_TEXT));
  idle_timer_->start(services::RESTORE_IDLE_DELAY);
}

void Toolbar::hide_progress() {
  progress_box_->hide();
}

// The brand name and the address come from the caller. The address is opened only when the link is
// clicked.
SeriesPanel::SeriesPanel(const char* brand_name, const char* series_url, QWidget* parent)
    : QFrame(parent) {
  setObjectName(QStringLiteral("promo"));
  auto* lines = new QVBoxLayout(this);
  lines->setContentsMargins(10, 6, 10, 6);
  lines->setSpacing(0);

  const QString promo_text = C::color("promo_text");
  const QString muted = C::color("muted");
  lines->addWidget(styled_label(QStringLiteral("Quorvix シリーズ"), ui_font(9, true), promo_text));

  details_ = new QWidget;
  details_->setObjectName(QStringLiteral("series_details"));
  auto* detail_lines = new QVBoxLayout(details_);
  detail_lines->setContentsMargins(0, 2, 0, 2);
  detail_lines->setSpacing(0);
  // One line per entry of the product table, in the table's order.
  for (const Product& product : SERIES_PRODUCTS) {
    auto* line = new QHBoxLayout;
    line->setContentsMargins(0, 1, 0, 1);
    line->setSpacing(0);
    line->addWidget(styled_label(QStringLiteral("・") + to_qstring(product.name), ui_font(9, true),
                                 promo_text));
    line->addWidget(
        styled_label(QStringLiteral("  ") + to_qstring(product.description), ui_font(8), muted));
    line->addStretch(1);
    detail_lines->addLayout(line);
  }
  detail_lines->addSpacing(2);
  detail_lines->addWidget(styled_label(QStringLiteral("企業法務・一人法務の業務効率化を支援します"),
                                       ui_font(8), muted));
  // details_ holds the product lines and the tagline. fit_to shows or hides only this block, so
  // the heading and the link always stay.
  lines->addWidget(details_);
  lines->addSpacing(2);

  auto* link = new LinkLabel(QStringLiteral("▶ ") + to_qstring(brand_name) +
                             QStringLiteral("トップページを見る"));
  link->setObjectName(QStringLiteral("series_link"));
  link->setFont(ui_font(9, false, false, true));
  link->setStyleSheet(
      QStringLiteral("color: %1; background: transparent;").arg(C::color("accent")));
  const QString url = to_qstring(series_url);
  // The lambda captures the address by value, so it outlives the constructor's local copy.
  QObject::connect(link, &LinkLabel::clicked, link, [url] { open_url(url); });
  lines->addWidget(link);
}

// The panel is fitted once right away, because no resize event may come until the column's size
// next changes.
void SeriesPanel::follow_height_of(QWidget* column) {
  column->installEventFilter(this);
  fit_to(column->height());
}

bool SeriesPanel::is_folded() const {
  return details_->isHidden();
}

bool SeriesPanel::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Resize) {
    // Any resize reaching this filter refits the panel, using the new height of the watched
    // widget.
    fit_to(static_cast<QResizeEvent*>(event)->size().height());
  }
  // The event is not consumed, so the column still handles its own resize.
  return QFrame::eventFilter(watched, event);
}

void SeriesPanel::fit_to(int column_height) {
  // For example, a column height of 719 hides the details, and 720 shows them.
  details_->setVisible(column_height >= FULL_PANEL_MIN_COLUMN_HEIGHT);
}

// The footer is returned without a parent; the caller's layout takes ownership.
QFrame* make_footer() {
  auto* footer = new QFrame;
  footer->setObjectName(QStringLiteral("footer"));
  auto* blocks = new QVBoxLayout(footer);
  blocks->setContentsMargins(12, 4, 12, 5);
  blocks->setSpacing(2);
  // Each entry is a text, its colour, and the object name of its label.
  const std::array<std::tuple<const char*, QString, const char*>, 2> texts = {{
      {C::SCOPE_NOTE, QLatin1String(C::SCOPE_NOTE_COLOR), "scope_note"},
      {C::DISCLAIMER, C::color("disc_text"), "disclaimer"},
  }};
  for (const auto& [text, text_color, name] : texts) {
    auto* block = styled_label(to_qstring(text), ui_font(8), text_color);
    block->setObjectName(QLatin1String(name));
    block->setWordWrap(true);
    // Long lines wrap within 1240 pixels even in a wider window.
    block->setMaximumWidth(1240);
    // A row with a stretch gives the block its capped width before its height is asked for; in
    // the column alone it was measured at the full width and lost its second line when wide.
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(block, 1);
    row->addStretch(0);
    blocks->addLayout(row);
  }
  return footer;
}

}  // namespace norta::gui
