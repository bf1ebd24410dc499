// The pane's rows, section by section, in the order they stand in the grid.
#include <QAction>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "calendar_export.h"
#include "detail_pane.h"
#include "highlight_label.h"
#include "link_label.h"
#include "text_convert.h"

namespace norta::gui {

namespace {

// Wraps a cell in the space the grid gives it on each side.
QWidget* padded(QWidget* content, int horizontal, int top, int bottom, int right = -1) {
  auto* cell = new QWidget;
  auto* layout = new QVBoxLayout(cell);
  layout->setContentsMargins(horizontal, top, right < 0 ? horizontal : right, bottom);
  layout->setSpacing(0);
  layout->addWidget(content);
  return cell;
}

// An empty label of the pane, left-aligned; with a wrap width it folds rather than widening it.
QLabel* pane_label(const QFont& font, const QString& color, int wrap_width = 0) {
  QLabel* label = styled_label(QString(), font, color);
  label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  if (wrap_width > 0) {
    // A long word (an address, a run of letters) must wrap rather than widen the pane.
    label->setWordWrap(true);
    label->setMinimumWidth(40);
    label->setMaximumWidth(wrap_width);
  }
  return label;
}

// Fixes a text box's height to this many lines of its font.
void set_height_in_lines(QPlainTextEdit* box, int lines) {
  box->setFixedHeight(QFontMetrics(box->font()).lineSpacing() * lines +
                      2 * static_cast<int>(box->document()->documentMargin()) + 4);
}

QFrame* make_separator() {
  auto* line = new QFrame;
  line->setFrameShape(QFrame::HLine);
  line->setFixedHeight(1);
  return line;
}

// A caption in the left column of a row.
void add_caption(QGridLayout* grid, int row, const char* text, bool bold, const QString& color) {
  auto* label = pane_label(ui_font(10, bold), color);
  label->setText(QString::fromUtf8(text));
  grid->addWidget(padded(label, 14, 3, 3), row, 0);
}

// A wrapping value in the right column of a row.
QLabel* add_value(QGridLayout* grid, int row, const QFont& font, const QString& color) {
  auto* label = pane_label(font, color, 380);
  grid->addWidget(padded(label, 14, 3, 3), row, 1);
  return label;
}

// A box of four lines for the longer texts.
QPlainTextEdit* make_text_box(const QString& background, const QString& color, bool read_only) {
  auto* box = new QPlainTextEdit;
  box->setReadOnly(read_only);
  box->setFont(ui_font(9));
  box->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  box->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  box->setTabChangesFocus(true);
  box->setStyleSheet(QStringLiteral("QPlainTextEdit { background-color: %1; color: %2; border: 1px "
                                    "solid #CBD5E1; }")
                         .arg(background, color));
  set_height_in_lines(box, 4);
  box->setMinimumWidth(QFontMetrics(box->font()).averageCharWidth() * 10);
  return box;
}

}  // namespace

void DetailPane::build() {
  setObjectName(QStringLiteral("detail_pane"));
  setFrameShape(QFrame::NoFrame);
  setStyleSheet(QStringLiteral("QFrame#detail_pane, QWidget#detail_inner { background-color: %1; "
                               "border: none; }")
                    .arg(color("panel")));

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  outer->addWidget(build_header());
  QGridLayout* grid = build_scroll_area();
  outer->addWidget(scroll_area_, 1);

  build_summary_rows(grid);
  build_fact_rows(grid);
  build_deadline_row(grid);
  build_link_row(grid);
  grid->addWidget(padded(make_separator(), 8, 4, 4), 8, 0, 1, 2);
  build_triage_rows(grid);
  grid->addWidget(padded(make_separator(), 8, 6, 6), 14, 0, 1, 2);
  build_reason_rows(grid);
  grid->setRowStretch(19, 1);
  name_widgets();
  add_copy_actions();
}

QFrame* DetailPane::build_header() {
  auto* header = new QFrame;
  header->setObjectName(QStringLiteral("detail_header"));
  header->setFixedHeight(36);
  header->setStyleSheet(
      QStringLiteral("QFrame#detail_header { background-color: %1; }").arg(color("header")));
  auto* header_layout = new QHBoxLayout(header);
  header_layout->setContentsMargins(12, 0, 0, 0);
  auto* caption = pane_label(ui_font(11, true), color("header_fg"));
  caption->setText(QStringLiteral("詳細"));
  header_layout->addWidget(caption);
  header_layout->addStretch(1);
  return header;
}

QGridLayout* DetailPane::build_scroll_area() {
  // The inner frame follows the surface's width, so rows wrap and only vertical scrolling occurs.
  scroll_area_ = new QScrollArea;
  scroll_area_->setFrameShape(QFrame::NoFrame);
  scroll_area_->setWidgetResizable(true);
  scroll_area_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_area_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  auto* inner = new QWidget;
  inner->setObjectName(QStringLiteral("detail_inner"));
  inner->setAttribute(Qt::WA_StyledBackground, true);
  scroll_area_->setWidget(inner);

  auto* grid = new QGridLayout(inner);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(0);
  grid->setColumnStretch(1, 1);
  return grid;
}

void DetailPane::build_summary_rows(QGridLayout* grid) {
  add_caption(grid, 0, "タイトル", true, color("muted"));
  title_label_ = new HighlightLabel;
  title_label_->setFont(ui_font(11, true));
  title_label_->set_text_color(QColor(color("text")));
  title_label_->set_wrap_width(380);
  grid->addWidget(padded(title_label_, 14, 4, 4), 0, 1);

  // The summary's first lines come right under the title, so that at a small window size they
  // are read without scrolling the pane; the box scrolls for the rest.
  add_caption(grid, 1, "概要", true, color("muted"));
  summary_box_ = make_text_box(QStringLiteral("#F8FAFC"), color("text"), true);
  set_height_in_lines(summary_box_, 2);
  // Beside its caption it must not hold the pane wider than a narrow window leaves it.
  summary_box_->setMinimumWidth(40);
  grid->addWidget(padded(summary_box_, 14, 3, 3), 1, 1);
}

void DetailPane::build_fact_rows(QGridLayout* grid) {
  const QString muted = color("muted");
  // The reason of the rating stands directly under the importance, in the same cell.
  add_caption(grid, 2, "重要度", false, muted);
  auto* importance_cell = new QWidget;
  auto* importance_layout = new QVBoxLayout(importance_cell);
  importance_layout->setContentsMargins(0, 0, 0, 0);
  importance_layout->setSpacing(2);
  importance_label_ = pane_label(ui_font(12, true), color("text"));
  importance_layout->addWidget(importance_label_);
  importance_reason_label_ = pane_label(ui_font(9), muted, 380);
  importance_reason_label_->hide();
  importance_layout->addWidget(importance_reason_label_);
  grid->addWidget(padded(importance_cell, 14, 3, 3), 2, 1);

  add_caption(grid, 3, "種別", false, muted);
  category_label_ = add_value(grid, 3, ui_font(10), color("text"));
  add_caption(grid, 4, "発信元", false, muted);
  source_label_ = add_value(grid, 4, ui_font(10), color("text"));
  add_caption(grid, 5, "公表日", false, muted);
  date_label_ = add_value(grid, 5, ui_font(10), color("text"));
}

void DetailPane::build_deadline_row(QGridLayout* grid) {
  // A call's deadline with its countdown, and the calendar file; hidden for other items.
  auto* deadline_caption = pane_label(ui_font(10), color("muted"));
  deadline_caption->setText(QStringLiteral("締切"));
  deadline_caption_cell_ = padded(deadline_caption, 14, 5, 5);
  grid->addWidget(deadline_caption_cell_, 6, 0);
  auto* deadline_row = new QWidget;
  auto* deadline_layout = new QVBoxLayout(deadline_row);
  deadline_layout->setContentsMargins(0, 0, 0, 0);
  deadline_layout->setSpacing(4);
  deadline_label_ = pane_label(ui_font(10, true), color("text"), 380);
  calendar_button_ = new QPushButton(QString::fromUtf8(ADD_TO_CALENDAR));
  connect(calendar_button_, &QPushButton::clicked, this, &DetailPane::add_to_calendar);
  deadline_change_label_ = pane_label(ui_font(9), color("muted"), 380);
  deadline_layout->addWidget(deadline_label_);
  deadline_layout->addWidget(deadline_change_label_);
  deadline_layout->addWidget(calendar_button_, 0, Qt::AlignLeft);
  deadline_value_cell_ = padded(deadline_row, 14, 5, 5);
  grid->addWidget(deadline_value_cell_, 6, 1);
}

void DetailPane::build_link_row(QGridLayout* grid) {
  add_caption(grid, 7, "根拠URL", false, color("muted"));
  auto* strip = new QWidget;
  auto* strip_layout = new QHBoxLayout(strip);
  strip_layout->setContentsMargins(0, 0, 0, 0);
  strip_layout->setSpacing(6);
  url_link_ = new LinkLabel;
  url_link_->setFont(ui_font(9, false, false, true));
  url_link_->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(color("url")));
  url_link_->setWordWrap(true);
  url_link_->setMinimumWidth(40);
  url_link_->setMaximumWidth(260);
  url_link_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  connect(url_link_, &LinkLabel::clicked, this, &DetailPane::open_link);
  open_button_ = new QPushButton(QStringLiteral("開く"));
  open_button_->setMinimumWidth(QFontMetrics(open_button_->font()).averageCharWidth() * 5 + 28);
  connect(open_button_, &QPushButton::clicked, this, &DetailPane::open_link);
  strip_layout->addWidget(url_link_, 1);
  strip_layout->addWidget(open_button_, 0, Qt::AlignVCenter);
  grid->addWidget(padded(strip, 14, 3, 3), 7, 1);
}

void DetailPane::build_triage_rows(QGridLayout* grid) {
  // The triage rows come right after the facts, so at a small window size the title and the memo
  // are on screen together; the longer texts follow below.
  add_caption(grid, 9, "ステータス", true, color("muted"));
  status_label_ = pane_label(ui_font(10, true), color("text"));
  status_label_->setWordWrap(true);  // a teammate's name and time may not fit one line
  grid->addWidget(padded(status_label_, 14, 3, 3), 9, 1);

  auto* note = pane_label(ui_font(8), color("muted"));
  note->setText(QString::fromUtf8(STATUS_NOTE));
  note->setWordWrap(true);
  grid->addWidget(padded(note, 14, 0, 3), 10, 0, 1, 2);

  add_caption(grid, 11, "ユーザーメモ", true, color("muted"));
  memo_box_ = make_text_box(QStringLiteral("#FFFBEB"), color("text"), false);
  // Three lines, so that with the summary above it the save button stays in view at 1280×780.
  set_height_in_lines(memo_box_, 3);
  memo_box_->installEventFilter(this);
  grid->addWidget(padded(memo_box_, 14, 3, 3), 12, 0, 1, 2);

  save_button_ = new QPushButton(QStringLiteral("メモを保存"));
  connect(save_button_, &QPushButton::clicked, this, [this] { save_memo(); });
  auto* button_row = new QWidget;
  auto* button_layout = new QHBoxLayout(button_row);
  button_layout->setContentsMargins(0, 2, 0, 2);
  button_layout->addStretch(1);
  button_layout->addWidget(save_button_);
  button_layout->addStretch(1);
  grid->addWidget(button_row, 13, 0, 1, 2);
}

void DetailPane::build_reason_rows(QGridLayout* grid) {
  add_caption(grid, 15, "ヒット理由", true, color("muted"));
  hit_reason_label_ = pane_label(ui_font(9), color("muted"), 340);
  grid->addWidget(padded(hit_reason_label_, 14, 5, 5), 16, 0, 1, 2);

  add_caption(grid, 17, "想定確認事項", true, color("muted"));
  expected_box_ = make_text_box(QStringLiteral("#F0F4FF"), color("text"), true);
  grid->addWidget(padded(expected_box_, 14, 3, 3), 18, 0, 1, 2);
}

void DetailPane::name_widgets() {
  // Tests and the window's own style find the widgets by these names.
  const std::array<std::pair<QWidget*, const char*>, 18> named = {{
      {title_label_, "detail_title"},
      {importance_label_, "detail_importance"},
      {importance_reason_label_, "importance_reason"},
      {category_label_, "detail_category"},
      {source_label_, "detail_source"},
      {date_label_, "detail_date"},
      {deadline_label_, "detail_deadline"},
      {deadline_change_label_, "detail_deadline_change"},
      {calendar_button_, "detail_calendar"},
      {url_link_, "detail_url"},
      {open_button_, "detail_open"},
      {summary_box_, "detail_summary"},
      {hit_reason_label_, "detail_hit_reason"},
      {expected_box_, "detail_expected"},
      {status_label_, "detail_status"},
      {memo_box_, "detail_memo"},
      {save_button_, "detail_save"},
      {scroll_area_, "detail_scroll"},
  }};
  for (const auto& [widget, name] : named) widget->setObjectName(QLatin1String(name));
}

void DetailPane::add_copy_actions() {
  // Part of the title or the address is selected with the mouse and copied with the copy key;
  // the whole of either is copied from its context menu.
  url_link_->set_selectable(true);
  auto* copy_title = new QAction(QStringLiteral("タイトルをコピー"), title_label_);
  copy_title->setObjectName(QStringLiteral("copy_title"));
  connect(copy_title, &QAction::triggered, this, [this] {
    if (article_) copy_text(to_qstring(article_->title));
  });
  title_label_->addAction(copy_title);
  title_label_->setContextMenuPolicy(Qt::ActionsContextMenu);
  auto* copy_url = new QAction(QStringLiteral("URLをコピー"), url_link_);
  copy_url->setObjectName(QStringLiteral("copy_url"));
  connect(copy_url, &QAction::triggered, this, [this] {
    if (article_ && article_->url) copy_text(to_qstring(*article_->url));
  });
  url_link_->addAction(copy_url);
  url_link_->setContextMenuPolicy(Qt::ActionsContextMenu);
}
}  // namespace norta::gui
