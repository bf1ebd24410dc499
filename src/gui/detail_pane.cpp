#include "detail_pane.h"

#include <QAction>
#include <QClipboard>
#include <QEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextCharFormat>
#include <QTimer>
#include <QVBoxLayout>

#include <chrono>

#include "calendar_export.h"
#include "db/search_index.h"
#include "highlight_label.h"
#include "link_label.h"
#include "prompts.h"
#include "services/deadline.h"
#include "services/matcher.h"
#include "text/utf8.h"
#include "text_convert.h"
#include "url_opener.h"
#include "wheel_router.h"

namespace norta::gui {

namespace {

constexpr std::size_t URL_SHOWN_WHOLE = 60;
constexpr std::size_t URL_KEPT = 57;

QString optional_text(const std::optional<std::string>& value) {
  return value ? to_qstring(*value) : QString();
}

template <std::size_t N>
const char* lookup(const std::array<std::pair<int, const char*>, N>& table, std::int64_t key) {
  for (const auto& [k, v] : table) {
    if (k == key) return v;
  }
  return nullptr;
}

// Wraps a cell in the space the grid gives it on each side.
QWidget* padded(QWidget* content, int horizontal, int top, int bottom, int right = -1) {
  auto* cell = new QWidget;
  auto* layout = new QVBoxLayout(cell);
  layout->setContentsMargins(horizontal, top, right < 0 ? horizontal : right, bottom);
  layout->setSpacing(0);
  layout->addWidget(content);
  return cell;
}

QLabel* make_label(const QFont& font, const QString& color, int wrap_width = 0) {
  auto* label = new QLabel;
  label->setTextFormat(Qt::PlainText);
  label->setFont(font);
  label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(color));
  label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  if (wrap_width > 0) {
    // A long word (an address, a run of letters) must wrap rather than widen the pane.
    label->setWordWrap(true);
    label->setMinimumWidth(40);
    label->setMaximumWidth(wrap_width);
  }
  return label;
}

QFrame* make_separator() {
  auto* line = new QFrame;
  line->setFrameShape(QFrame::HLine);
  line->setFixedHeight(1);
  return line;
}

}  // namespace

QString shorten_url(std::string_view url) {
  if (text::cp_length(url) <= URL_SHOWN_WHOLE) return to_qstring(url);
  return to_qstring(text::cp_substr(url, 0, URL_KEPT)) + QStringLiteral("…");
}

QString importance_text(std::int64_t importance) {
  QString text;
  for (std::int64_t i = 0; i < importance; ++i) text += QStringLiteral("★");
  text += QLatin1Char(' ');
  if (const char* word = lookup(DetailPane::IMPORTANCE_LABEL, importance)) {
    text += QString::fromUtf8(word);
  }
  return text;
}

DetailPane::DetailPane(db::Store store, Prompts* prompts, WheelRouter* wheel, QWidget* parent)
    : QFrame(parent), store_(std::move(store)), prompts_(prompts) {
  build();
  show_empty();
  if (wheel != nullptr) wheel->route(this, scroll_area_);
}

void DetailPane::build() {
  setObjectName(QStringLiteral("detail_pane"));
  setFrameShape(QFrame::NoFrame);
  setStyleSheet(QStringLiteral("QFrame#detail_pane, QWidget#detail_inner { background-color: %1; "
                               "border: none; }")
                    .arg(color("panel")));

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);

  auto* header = new QFrame;
  header->setObjectName(QStringLiteral("detail_header"));
  header->setFixedHeight(36);
  header->setStyleSheet(
      QStringLiteral("QFrame#detail_header { background-color: %1; }").arg(color("header")));
  auto* header_layout = new QHBoxLayout(header);
  header_layout->setContentsMargins(12, 0, 0, 0);
  auto* caption = make_label(ui_font(11, true), color("header_fg"));
  caption->setText(QStringLiteral("詳細"));
  header_layout->addWidget(caption);
  header_layout->addStretch(1);
  outer->addWidget(header);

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
  outer->addWidget(scroll_area_, 1);

  auto* grid = new QGridLayout(inner);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(0);
  grid->setColumnStretch(1, 1);

  const QString muted = color("muted");
  const QString text = color("text");
  auto caption_cell = [&](int row, const char* caption_text, bool bold) {
    auto* label = make_label(ui_font(10, bold), muted);
    label->setText(QString::fromUtf8(caption_text));
    grid->addWidget(padded(label, 14, 3, 3), row, 0);
  };
  auto value_cell = [&](int row, const QFont& font) {
    auto* label = make_label(font, text, 380);
    grid->addWidget(padded(label, 14, 3, 3), row, 1);
    return label;
  };
  auto text_box = [&](const QString& background, bool read_only) {
    auto* box = new QPlainTextEdit;
    box->setReadOnly(read_only);
    box->setFont(ui_font(9));
    box->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    box->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    box->setTabChangesFocus(true);
    box->setStyleSheet(
        QStringLiteral("QPlainTextEdit { background-color: %1; color: %2; border: 1px solid "
                       "#CBD5E1; }")
            .arg(background, text));
    const QFontMetrics metrics(box->font());
    box->setFixedHeight(metrics.lineSpacing() * 4 +
                        2 * static_cast<int>(box->document()->documentMargin()) + 4);
    box->setMinimumWidth(metrics.averageCharWidth() * 10);
    return box;
  };

  caption_cell(0, "タイトル", true);
  title_label_ = new HighlightLabel;
  title_label_->setFont(ui_font(11, true));
  title_label_->set_text_color(QColor(text));
  title_label_->set_wrap_width(380);
  grid->addWidget(padded(title_label_, 14, 4, 4), 0, 1);

  // The summary's first lines come right under the title, so that at a small window size they
  // are read without scrolling the pane; the box scrolls for the rest.
  caption_cell(1, "概要", true);
  summary_box_ = text_box(QStringLiteral("#F8FAFC"), true);
  summary_box_->setFixedHeight(QFontMetrics(summary_box_->font()).lineSpacing() * 2 +
                               2 * static_cast<int>(summary_box_->document()->documentMargin()) +
                               4);
  // Beside its caption it must not hold the pane wider than a narrow window leaves it.
  summary_box_->setMinimumWidth(40);
  grid->addWidget(padded(summary_box_, 14, 3, 3), 1, 1);

  // The reason of the rating stands directly under the importance, in the same cell.
  caption_cell(2, "重要度", false);
  auto* importance_cell = new QWidget;
  auto* importance_layout = new QVBoxLayout(importance_cell);
  importance_layout->setContentsMargins(0, 0, 0, 0);
  importance_layout->setSpacing(2);
  importance_label_ = make_label(ui_font(12, true), text);
  importance_layout->addWidget(importance_label_);
  importance_reason_label_ = make_label(ui_font(9), muted, 380);
  importance_reason_label_->hide();
  importance_layout->addWidget(importance_reason_label_);
  grid->addWidget(padded(importance_cell, 14, 3, 3), 2, 1);

  caption_cell(3, "種別", false);
  category_label_ = value_cell(3, ui_font(10));
  caption_cell(4, "発信元", false);
  source_label_ = value_cell(4, ui_font(10));
  caption_cell(5, "公表日", false);
  date_label_ = value_cell(5, ui_font(10));

  // A call's deadline with its countdown, and the calendar file; hidden for other items.
  auto* deadline_caption = make_label(ui_font(10), muted);
  deadline_caption->setText(QStringLiteral("締切"));
  deadline_caption_cell_ = padded(deadline_caption, 14, 5, 5);
  grid->addWidget(deadline_caption_cell_, 6, 0);
  auto* deadline_row = new QWidget;
  auto* deadline_layout = new QVBoxLayout(deadline_row);
  deadline_layout->setContentsMargins(0, 0, 0, 0);
  deadline_layout->setSpacing(4);
  deadline_label_ = make_label(ui_font(10, true), text, 380);
  calendar_button_ = new QPushButton(QString::fromUtf8(ADD_TO_CALENDAR));
  connect(calendar_button_, &QPushButton::clicked, this, &DetailPane::add_to_calendar);
  deadline_change_label_ = make_label(ui_font(9), muted, 380);
  deadline_layout->addWidget(deadline_label_);
  deadline_layout->addWidget(deadline_change_label_);
  deadline_layout->addWidget(calendar_button_, 0, Qt::AlignLeft);
  deadline_value_cell_ = padded(deadline_row, 14, 5, 5);
  grid->addWidget(deadline_value_cell_, 6, 1);

  caption_cell(7, "根拠URL", false);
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

  grid->addWidget(padded(make_separator(), 8, 4, 4), 8, 0, 1, 2);

  // The triage rows come right after the facts, so at a small window size the title and the memo
  // are on screen together; the longer texts follow below.
  caption_cell(9, "ステータス", true);
  status_label_ = make_label(ui_font(10, true), text);
  grid->addWidget(padded(status_label_, 14, 3, 3), 9, 1);

  auto* note = make_label(ui_font(8), muted);
  note->setText(QString::fromUtf8(STATUS_NOTE));
  note->setWordWrap(true);
  grid->addWidget(padded(note, 14, 0, 3), 10, 0, 1, 2);

  caption_cell(11, "ユーザーメモ", true);
  memo_box_ = text_box(QStringLiteral("#FFFBEB"), false);
  // Three lines, so that with the summary above it the save button stays in view at 1280×780.
  memo_box_->setFixedHeight(QFontMetrics(memo_box_->font()).lineSpacing() * 3 +
                            2 * static_cast<int>(memo_box_->document()->documentMargin()) + 4);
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

  grid->addWidget(padded(make_separator(), 8, 6, 6), 14, 0, 1, 2);

  caption_cell(15, "ヒット理由", true);
  hit_reason_label_ = make_label(ui_font(9), muted, 340);
  grid->addWidget(padded(hit_reason_label_, 14, 5, 5), 16, 0, 1, 2);

  caption_cell(17, "想定確認事項", true);
  expected_box_ = text_box(QStringLiteral("#F0F4FF"), true);
  grid->addWidget(padded(expected_box_, 14, 3, 3), 18, 0, 1, 2);

  grid->setRowStretch(19, 1);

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

void DetailPane::show_article(const db::Article& article) {
  // Another article starts at its title, not where the last one was scrolled to.
  const bool another = !article_ || article_->id != article.id;
  article_ = article;
  const db::Article& a = *article_;
  if (another) scroll_area_->verticalScrollBar()->setValue(0);
  title_label_->setText(to_qstring(a.title));

  const std::int64_t importance = a.importance.value_or(2);
  importance_label_->setText(importance_text(importance));
  const char* color_key = lookup(IMPORTANCE_COLOR, importance);
  importance_label_->setStyleSheet(QStringLiteral("color: %1; background: transparent;")
                                       .arg(color(color_key != nullptr ? color_key : "muted")));
  if (a.importance_reason && !a.importance_reason->empty()) {
    importance_reason_label_->setText(QString::fromUtf8(REASON_PREFIX) +
                                      to_qstring(*a.importance_reason));
    importance_reason_label_->show();
  } else {
    importance_reason_label_->clear();
    importance_reason_label_->hide();
  }

  category_label_->setText(optional_text(a.category));
  source_label_->setText(optional_text(a.source));
  date_label_->setText(optional_text(a.published_date));
  show_deadline(a.deadline, a.previous_deadline);
  url_link_->setText(a.url ? shorten_url(*a.url) : QString());
  show_link_state(a.url && is_openable_url(to_qstring(*a.url)));
  summary_box_->setPlainText(optional_text(a.summary));
  hit_reason_label_->setText(optional_text(a.hit_reason));
  mark_hits(a.hit_keywords.value_or(""));
  expected_box_->setPlainText(optional_text(a.expected_checks));
  status_label_->setText(a.status ? to_qstring(*a.status) : QStringLiteral("未読"));

  const auto unsaved = unsaved_memos_.find(a.id);
  memo_box_->setPlainText(unsaved != unsaved_memos_.end() ? unsaved->second
                                                          : optional_text(a.user_memo));
}

std::optional<std::int64_t> DetailPane::current_id() const {
  if (!article_) return std::nullopt;
  return article_->id;
}

void DetailPane::show_status(std::int64_t article_id, const QString& status) {
  if (!article_ || article_->id != article_id) return;
  article_->status = to_utf8(status);
  status_label_->setText(status);
}

void DetailPane::forget(std::int64_t article_id) {
  if (article_ && article_->id == article_id) show_empty();
}

void DetailPane::show_empty() {
  article_.reset();
  title_label_->setText(QString::fromUtf8(EMPTY_TITLE));
  importance_label_->clear();
  importance_reason_label_->clear();
  importance_reason_label_->hide();
  category_label_->clear();
  source_label_->clear();
  date_label_->clear();
  show_deadline(std::nullopt, std::nullopt);
  url_link_->clear();
  show_link_state(false);
  hit_reason_label_->clear();
  summary_box_->clear();
  expected_box_->clear();
  memo_box_->clear();
  status_label_->setText(QStringLiteral("未読"));
}

void DetailPane::mark_hits(std::string_view hit_keywords) {
  // Set after the texts: replacing a text drops its marks.
  QTextCharFormat hit;
  hit.setBackground(QColor(color("hit")));
  std::vector<std::string> keywords = services::split_hit_keywords(hit_keywords);
  keywords.insert(keywords.end(), search_words_.begin(), search_words_.end());
  mark_keywords(*title_label_->document(), keywords, hit);
  mark_keywords(*summary_box_->document(), keywords, hit);
  title_label_->update();
}

void DetailPane::set_search_text(const QString& text) {
  search_words_ = db::search_words(to_utf8(text));
  if (!article_) return;
  // New texts drop the old marks; the memo box and everything else stay as they are.
  title_label_->setText(to_qstring(article_->title));
  summary_box_->setPlainText(optional_text(article_->summary));
  mark_hits(article_->hit_keywords.value_or(""));
}

bool DetailPane::save_memo() {
  if (!article_) return true;
  const std::int64_t id = article_->id;
  const QString typed = memo_box_->toPlainText();
  const std::string memo = text::trim(to_utf8(typed));
  bool found = true;
  try {
    found = db::update_article_memo(store_, id, memo);
  } catch (const std::exception&) {
    // The typed text must not vanish: keep it for this article and tell the user.
    unsaved_memos_[id] = typed;
    warn_memo_not_saved();
    return false;
  }
  if (!found) {
    tell_article_gone(memo);
    return false;
  }
  article_->user_memo = memo;
  unsaved_memos_.erase(id);
  return true;
}

bool DetailPane::memo_changed() const {
  if (!article_) return false;
  return text::trim(to_utf8(memo_box_->toPlainText())) != article_->user_memo.value_or("");
}

bool DetailPane::save_changed_memo() {
  return !memo_changed() || save_memo();
}

void DetailPane::tell_article_gone(const std::string& memo) {
  // The article went from elsewhere (a clear, another program): nothing is left to show or to
  // write to, and the memo typed for it is handed back in the box rather than lost unseen.
  unsaved_memos_.erase(article_->id);
  show_empty();
  if (prompts_ == nullptr) return;
  QString text = QStringLiteral("この情報はすでに削除されているため、メモを保存できませんでした。");
  if (!memo.empty()) {
    text += QStringLiteral("\n\n入力したメモ：\n") + to_qstring(memo);
  }
  // Posted: the save often runs inside a focus change (see warn_memo_not_saved).
  QTimer::singleShot(0, this, [this, text] {
    prompts_->warning(window(), QStringLiteral("メモを保存できませんでした"), text);
  });
}

void DetailPane::warn_memo_not_saved() {
  // Posted, not shown at once: the save often runs inside a focus change, where a modal box
  // would fight the click that moved the focus. One box covers the focus loss and the button.
  if (memo_warning_posted_ || prompts_ == nullptr) return;
  memo_warning_posted_ = true;
  QTimer::singleShot(0, this, [this] {
    memo_warning_posted_ = false;
    prompts_->warning(window(), QStringLiteral("メモを保存できませんでした"),
                      QStringLiteral("メモをデータベースに保存できませんでした。\n"
                                     "入力した内容は、この記事のメモ欄に残してあります。\n\n"
                                     "しばらく時間をおいてから「メモを保存」を押して、"
                                     "もう一度お試しください。"));
  });
}

void DetailPane::show_link_state(bool openable) {
  // Only a web address looks like a link and can be opened; anything else is plain text.
  open_button_->setEnabled(openable);
  url_link_->setStyleSheet(
      QStringLiteral("color: %1; background: transparent;").arg(color(openable ? "url" : "muted")));
  url_link_->setFont(ui_font(9, false, false, openable));
  url_link_->setCursor(openable ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void DetailPane::copy_text(const QString& text) {
  if (!text.isEmpty()) QGuiApplication::clipboard()->setText(text);
}

void DetailPane::show_deadline(const std::optional<std::string>& stored,
                               const std::optional<std::string>& previous) {
  const auto now = std::chrono::system_clock::now();
  const std::string deadline = stored.value_or("");
  std::string line = services::deadline_line(deadline, now);
  // A call whose deadline line could not be read is stored with an empty deadline: the row says
  // so in full, in place of the caption, and offers no calendar file.
  const bool unreadable = stored && stored->empty();
  if (unreadable) line = services::DEADLINE_UNREADABLE_TEXT;
  deadline_caption_cell_->setVisible(!line.empty() && !unreadable);
  deadline_value_cell_->setVisible(!line.empty());
  deadline_label_->setText(to_qstring(line));
  const std::string change = unreadable || line.empty()
                                 ? std::string()
                                 : services::deadline_change_line(previous.value_or(""));
  deadline_change_label_->setText(to_qstring(change));
  deadline_change_label_->setVisible(!change.empty());
  const services::DeadlineTone tone = services::deadline_countdown(deadline, now).tone;
  // A closed call has nothing left to remind of, and an unreadable deadline nothing to put in a
  // calendar.
  calendar_button_->setVisible(!unreadable && tone != services::DeadlineTone::closed);
  const char* key = tone == services::DeadlineTone::closed   ? "deadline_closed"
                    : tone == services::DeadlineTone::urgent ? "deadline_urgent"
                    : tone == services::DeadlineTone::soon   ? "deadline_soon"
                                                             : "text";
  deadline_label_->setStyleSheet(
      QStringLiteral("color: %1; background: transparent;").arg(color(key)));
}

void DetailPane::add_to_calendar() {
  if (article_ && prompts_ != nullptr) export_deadline_calendar(*prompts_, window(), *article_);
}

void DetailPane::open_link() {
  const QString url = article_ && article_->url ? to_qstring(*article_->url) : QString();
  if (prompts_ != nullptr) {
    open_url_or_tell(*prompts_, window(), url);
  } else {
    open_url(url);
  }
}

bool DetailPane::eventFilter(QObject* watched, QEvent* event) {
  if (watched == memo_box_ && event->type() == QEvent::FocusOut) save_memo();
  return QFrame::eventFilter(watched, event);
}

}  // namespace norta::gui
