#include "detail_pane.h"

#include <QEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTextCharFormat>
#include <QTimer>
#include <QVBoxLayout>

#include "highlight_label.h"
#include "link_label.h"
#include "prompts.h"
#include "services/matcher.h"
#include "text/utf8.h"
#include "url_opener.h"

namespace norta::gui {

namespace {

constexpr std::size_t URL_SHOWN_WHOLE = 60;
constexpr std::size_t URL_KEPT = 57;

QString from_utf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString optional_text(const std::optional<std::string>& value) {
  return value ? from_utf8(*value) : QString();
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
  if (text::cp_length(url) <= URL_SHOWN_WHOLE) return from_utf8(url);
  return from_utf8(text::cp_substr(url, 0, URL_KEPT)) + QStringLiteral("…");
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

DetailPane::DetailPane(db::Store store, Prompts* prompts, QWidget* parent)
    : QFrame(parent), _store(std::move(store)), _prompts(prompts) {
  _build();
  _show_empty();
}

void DetailPane::_build() {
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
  _scroll = new QScrollArea;
  _scroll->setFrameShape(QFrame::NoFrame);
  _scroll->setWidgetResizable(true);
  _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  _scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  auto* inner = new QWidget;
  inner->setObjectName(QStringLiteral("detail_inner"));
  inner->setAttribute(Qt::WA_StyledBackground, true);
  _scroll->setWidget(inner);
  outer->addWidget(_scroll, 1);

  auto* grid = new QGridLayout(inner);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(0);
  grid->setColumnStretch(1, 1);

  const QString muted = color("muted");
  const QString text = color("text");
  auto caption_cell = [&](int row, const char* caption_text, bool bold) {
    auto* label = make_label(ui_font(10, bold), muted);
    label->setText(QString::fromUtf8(caption_text));
    grid->addWidget(padded(label, 14, 5, 5), row, 0);
  };
  auto value_cell = [&](int row, const QFont& font) {
    auto* label = make_label(font, text, 380);
    grid->addWidget(padded(label, 14, 5, 5), row, 1);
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
  _title_var = new HighlightLabel;
  _title_var->setFont(ui_font(11, true));
  _title_var->set_text_color(QColor(text));
  _title_var->set_wrap_width(380);
  grid->addWidget(padded(_title_var, 14, 5, 5), 0, 1);

  // The reason of the rating stands directly under the importance, in the same cell.
  caption_cell(1, "重要度", false);
  auto* importance_cell = new QWidget;
  auto* importance_layout = new QVBoxLayout(importance_cell);
  importance_layout->setContentsMargins(0, 0, 0, 0);
  importance_layout->setSpacing(2);
  _importance_var = make_label(ui_font(12, true), text);
  importance_layout->addWidget(_importance_var);
  _importance_reason_var = make_label(ui_font(9), muted, 380);
  _importance_reason_var->setObjectName(QStringLiteral("importance_reason"));
  _importance_reason_var->hide();
  importance_layout->addWidget(_importance_reason_var);
  grid->addWidget(padded(importance_cell, 14, 4, 4), 1, 1);

  caption_cell(2, "種別", false);
  _category_var = value_cell(2, ui_font(10));
  caption_cell(3, "発信元", false);
  _source_var = value_cell(3, ui_font(10));
  caption_cell(4, "公表日", false);
  _date_var = value_cell(4, ui_font(10));

  caption_cell(5, "根拠URL", false);
  auto* strip = new QWidget;
  auto* strip_layout = new QHBoxLayout(strip);
  strip_layout->setContentsMargins(0, 0, 0, 0);
  strip_layout->setSpacing(6);
  _url_var = new LinkLabel;
  _url_var->setFont(ui_font(9, false, false, true));
  _url_var->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(color("url")));
  _url_var->setWordWrap(true);
  _url_var->setMinimumWidth(40);
  _url_var->setMaximumWidth(260);
  _url_var->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  connect(_url_var, &LinkLabel::clicked, this, &DetailPane::_open_link);
  _open_btn = new QPushButton(QStringLiteral("開く"));
  _open_btn->setMinimumWidth(QFontMetrics(_open_btn->font()).averageCharWidth() * 5 + 28);
  connect(_open_btn, &QPushButton::clicked, this, &DetailPane::_open_link);
  strip_layout->addWidget(_url_var, 1);
  strip_layout->addWidget(_open_btn, 0, Qt::AlignVCenter);
  grid->addWidget(padded(strip, 14, 5, 5), 5, 1);

  grid->addWidget(padded(make_separator(), 8, 6, 6), 6, 0, 1, 2);

  caption_cell(7, "概要", true);
  _summary_text = text_box(QStringLiteral("#F8FAFC"), true);
  grid->addWidget(padded(_summary_text, 14, 3, 3), 8, 0, 1, 2);

  caption_cell(9, "ヒット理由", true);
  _hit_reason_var = make_label(ui_font(9), muted, 340);
  grid->addWidget(padded(_hit_reason_var, 14, 5, 5), 10, 0, 1, 2);

  caption_cell(11, "想定確認事項", true);
  _expected_text = text_box(QStringLiteral("#F0F4FF"), true);
  grid->addWidget(padded(_expected_text, 14, 3, 3), 12, 0, 1, 2);

  grid->addWidget(padded(make_separator(), 8, 6, 6), 13, 0, 1, 2);

  caption_cell(14, "ステータス", true);
  _status_var = make_label(ui_font(10, true), text);
  grid->addWidget(padded(_status_var, 14, 5, 5), 14, 1);

  auto* note = make_label(ui_font(8), muted);
  note->setText(QString::fromUtf8(STATUS_NOTE));
  note->setWordWrap(true);
  grid->addWidget(padded(note, 14, 0, 3), 15, 0, 1, 2);

  caption_cell(16, "ユーザーメモ", true);
  _memo_text = text_box(QStringLiteral("#FFFBEB"), false);
  _memo_text->installEventFilter(this);
  grid->addWidget(padded(_memo_text, 14, 3, 3), 17, 0, 1, 2);

  _save_btn = new QPushButton(QStringLiteral("メモを保存"));
  connect(_save_btn, &QPushButton::clicked, this, [this] { _save_memo(); });
  auto* button_row = new QWidget;
  auto* button_layout = new QHBoxLayout(button_row);
  button_layout->setContentsMargins(0, 8, 0, 8);
  button_layout->addStretch(1);
  button_layout->addWidget(_save_btn);
  button_layout->addStretch(1);
  grid->addWidget(button_row, 18, 0, 1, 2);

  grid->setRowStretch(19, 1);
}

void DetailPane::load_article(std::shared_ptr<db::Article> article) {
  _article = std::move(article);
  if (!_article) {
    _show_empty();
    return;
  }
  const db::Article& a = *_article;
  _title_var->setText(from_utf8(a.title));

  const std::int64_t importance = a.importance.value_or(2);
  _importance_var->setText(importance_text(importance));
  const char* color_key = lookup(IMPORTANCE_COLOR, importance);
  _importance_var->setStyleSheet(QStringLiteral("color: %1; background: transparent;")
                                     .arg(color(color_key != nullptr ? color_key : "muted")));
  if (a.importance_reason && !a.importance_reason->empty()) {
    _importance_reason_var->setText(QString::fromUtf8(REASON_PREFIX) +
                                    from_utf8(*a.importance_reason));
    _importance_reason_var->show();
  } else {
    _importance_reason_var->clear();
    _importance_reason_var->hide();
  }

  _category_var->setText(optional_text(a.category));
  _source_var->setText(optional_text(a.source));
  _date_var->setText(optional_text(a.published_date));
  _url_var->setText(a.url ? shorten_url(*a.url) : QString());
  _set_text(_summary_text, optional_text(a.summary));
  _hit_reason_var->setText(optional_text(a.hit_reason));
  _mark_hits(a.hit_keywords.value_or(""));
  _set_text(_expected_text, optional_text(a.expected_checks));
  _status_var->setText(a.status ? from_utf8(*a.status) : QStringLiteral("未読"));

  const auto unsaved = _unsaved_memos.find(a.id);
  _set_text(_memo_text,
            unsaved != _unsaved_memos.end() ? unsaved->second : optional_text(a.user_memo));
}

void DetailPane::_show_empty() {
  _title_var->setText(QString::fromUtf8(EMPTY_TITLE));
  _importance_var->clear();
  _importance_reason_var->clear();
  _importance_reason_var->hide();
  _category_var->clear();
  _source_var->clear();
  _date_var->clear();
  _url_var->clear();
  _hit_reason_var->clear();
  _set_text(_summary_text, QString());
  _set_text(_expected_text, QString());
  _set_text(_memo_text, QString());
  _status_var->setText(QStringLiteral("未読"));
}

void DetailPane::_set_text(QPlainTextEdit* box, const QString& text) {
  box->setPlainText(text);
}

void DetailPane::_mark_hits(std::string_view hit_keywords) {
  // Set after the texts: replacing a text drops its marks.
  QTextCharFormat hit;
  hit.setBackground(QColor(color("hit")));
  const std::vector<std::string> keywords = services::split_hit_keywords(hit_keywords);
  mark_keywords(*_title_var->document(), keywords, hit);
  mark_keywords(*_summary_text->document(), keywords, hit);
  _title_var->update();
}

bool DetailPane::_save_memo() {
  if (!_article) return true;
  const std::int64_t id = _article->id;
  const QString typed = _memo_text->toPlainText();
  const std::string memo = text::trim(typed.toStdString());
  try {
    db::update_article_memo(_store, id, memo);
  } catch (const std::exception&) {
    // The typed text must not vanish: keep it for this article and tell the user.
    _unsaved_memos[id] = typed;
    _warn_memo_not_saved();
    return false;
  }
  _article->user_memo = memo;
  _unsaved_memos.erase(id);
  emit memo_saved(id, QString::fromStdString(memo));
  return true;
}

void DetailPane::_warn_memo_not_saved() {
  // Posted, not shown at once: the save often runs inside a focus change, where a modal box
  // would fight the click that moved the focus. One box covers the focus loss and the button.
  if (_memo_warning_posted || _prompts == nullptr) return;
  _memo_warning_posted = true;
  QTimer::singleShot(0, this, [this] {
    _memo_warning_posted = false;
    _prompts->warning(window(), QStringLiteral("メモを保存できませんでした"),
                      QStringLiteral("メモをデータベースに保存できませんでした。\n"
                                     "入力した内容は、この記事のメモ欄に残してあります。\n\n"
                                     "しばらく時間をおいてから「メモを保存」を押して、"
                                     "もう一度お試しください。"));
  });
}

void DetailPane::_open_link() {
  open_url(_article && _article->url ? from_utf8(*_article->url) : QString());
}

bool DetailPane::eventFilter(QObject* watched, QEvent* event) {
  if (watched == _memo_text && event->type() == QEvent::FocusOut) _save_memo();
  return QFrame::eventFilter(watched, event);
}

}  // namespace norta::gui
