/*
 * Shows plain text in a self-drawn QTextDocument, so character formats can be laid on it, and
 * provides mark_keywords to add those formats. mark_keywords gets keyword spans from
 * services::hit_spans, counted in code points, and maps them to the document's UTF-16 positions
 * before merging the format. The widget lays its document out at the width the layout asks for in
 * heightForWidth and sizeHint, and again at its own width in paintEvent and position_at. Mouse
 * presses, moves and double-clicks build a cursor in selection_; paintEvent draws it as a
 * selection, and the copy key puts its text on the clipboard.
 */
#include "highlight_label.h"

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextOption>
#include <algorithm>
#include <cmath>

#include "services/matcher.h"

namespace norta::gui {

void mark_keywords(QTextDocument& document, const std::vector<std::string>& keywords,
                   const QTextCharFormat& format) {
  if (keywords.empty()) return;
  // The raw text has one character per document position (paragraph ends included), so the
  // spans found in it address the document directly.
  const QString raw = document.toRawText();
  // hit_spans is given the UTF-8 form of the text. The spans it returns are indexes of code
  // points, not of UTF-16 units.
  const std::vector<services::TextSpan> spans = services::hit_spans(raw.toStdString(), keywords);
  if (spans.empty()) return;
  // Code point n of the text starts at UTF-16 position at[n].
  std::vector<int> at;
  // The table needs one entry per code point plus one end entry, which is at most size() + 1.
  at.reserve(static_cast<std::size_t>(raw.size()) + 1);
  for (int i = 0; i < raw.size(); ++i) {
    // The low half of a surrogate pair is the same code point as the high half, so it gets no
    // entry. For "a😀b", UTF-16 positions 0 to 3 give at = {0, 1, 3, 4}, and code point 2 ("b")
    // starts at 3.
    if (raw.at(i).isLowSurrogate() && i > 0 && raw.at(i - 1).isHighSurrogate()) continue;
    at.push_back(i);
  }
  // This end entry lets a span that ends at the last code point map to raw.size().
  at.push_back(static_cast<int>(raw.size()));
  QTextCursor cursor(&document);
  for (const services::TextSpan& span : spans) {
    // A span ending past the table stops the loop, so any spans after it are left unmarked.
    if (span.end >= at.size()) break;
    cursor.setPosition(at[span.begin]);
    cursor.setPosition(at[span.end], QTextCursor::KeepAnchor);
    // Merging keeps the properties the characters already have and adds only those set in format.
    cursor.mergeCharFormat(format);
  }
}

HighlightLabel::HighlightLabel(QWidget* parent) : QWidget(parent) {
  // With a zero margin, the text lines up with neighbouring widgets as a label's text would.
  document_.setDocumentMargin(0);
  document_.setDefaultFont(font());
  QTextOption option = document_.defaultTextOption();
  // Lines break at word boundaries where possible, and a run with no boundary is broken anywhere
  // instead of overflowing the width.
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  document_.setDefaultTextOption(option);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  setMinimumWidth(40);
  setCursor(Qt::IBeamCursor);
  // Click focus lets the widget take the copy and select-all keys after a click, without joining
  // the Tab chain.
  setFocusPolicy(Qt::ClickFocus);
}

void HighlightLabel::setText(const QString& text) {
  // The old selection is dropped before the text is replaced, so it does not carry over onto new
  // text.
  selection_ = QTextCursor();
  document_.setPlainText(text);
  relayout();
}

void HighlightLabel::set_text_color(const QColor& color) {
  color_ = color;
  update();
}

void HighlightLabel::set_wrap_width(int width) {
  wrap_width_ = width;
  // The maximum width keeps the layout from giving the widget more than the wrap width.
  setMaximumWidth(width);
  relayout();
}

int HighlightLabel::heightForWidth(int width) const {
  // The document is mutable because this const call lays it out at the asked width, capped by
  // wrap_width_. paintEvent lays it out again at the real width.
  document_.setTextWidth(std::min(width, wrap_width_));
  return static_cast<int>(std::ceil(document_.size().height()));
}

QSize HighlightLabel::sizeHint() const {
  // The natural width of the text, up to the wrap width, and the height at that width.
  document_.setTextWidth(-1);
  const int natural = static_cast<int>(std::ceil(document_.idealWidth()));
  const int width = std::min(natural, wrap_width_);
  return {width, heightForWidth(width)};
}

QSize HighlightLabel::minimumSizeHint() const {
  // One line; the layout asks heightForWidth for the height at the width it gives.
  return {minimumWidth(), QFontMetrics(font()).lineSpacing()};
}

void HighlightLabel::changeEvent(QEvent* event) {
  // The document keeps its own default font. Without this copy, a font change on the widget would
  // not reach the text.
  if (event->type() == QEvent::FontChange) {
    document_.setDefaultFont(font());
    relayout();
  }
  QWidget::changeEvent(event);
}

void HighlightLabel::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  // Laid out again at the actual width, because heightForWidth may have left the document at
  // another width.
  document_.setTextWidth(width());
  QAbstractTextDocumentLayout::PaintContext context;
  context.palette = palette();
  // An invalid color_, the default, leaves the palette's text colour in place.
  if (color_.isValid()) context.palette.setColor(QPalette::Text, color_);
  // The selection is drawn through the paint context and never written into the document's
  // formats, so keyword marks stay as they are.
  if (selection_.hasSelection()) {
    QAbstractTextDocumentLayout::Selection selected;
    selected.cursor = selection_;
    selected.format.setBackground(palette().brush(QPalette::Highlight));
    selected.format.setForeground(palette().brush(QPalette::HighlightedText));
    context.selections.append(selected);
  }
  document_.documentLayout()->draw(&painter, context);
}

QString HighlightLabel::selected_text() const {
  // Paragraph ends come back as U+2029; the clipboard gets ordinary line ends.
  return selection_.selectedText().replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
}

void HighlightLabel::copy_selection() const {
  const QString selected = selected_text();
  if (!selected.isEmpty()) QGuiApplication::clipboard()->setText(selected);
}

int HighlightLabel::position_at(const QPoint& point) const {
  document_.setTextWidth(width());
  // A fuzzy hit gives the nearest position. The max turns a -1 miss into position 0.
  return std::max(0, document_.documentLayout()->hitTest(QPointF(point), Qt::FuzzyHit));
}

void HighlightLabel::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QWidget::mousePressEvent(event);
    return;
  }
  // A press starts a new cursor with its anchor at the point; mouseMoveEvent extends it with
  // KeepAnchor.
  selection_ = QTextCursor(&document_);
  selection_.setPosition(position_at(event->position().toPoint()));
  update();
  event->accept();
}

void HighlightLabel::mouseMoveEvent(QMouseEvent* event) {
  // A move without the left button, or with no selection cursor yet, is passed on unhandled.
  if (!(event->buttons() & Qt::LeftButton) || selection_.isNull()) {
    QWidget::mouseMoveEvent(event);
    return;
  }
  selection_.setPosition(position_at(event->position().toPoint()), QTextCursor::KeepAnchor);
  update();
  event->accept();
}

void HighlightLabel::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QWidget::mouseDoubleClickEvent(event);
    return;
  }
  selection_ = QTextCursor(&document_);
  selection_.setPosition(position_at(event->position().toPoint()));
  selection_.select(QTextCursor::WordUnderCursor);
  update();
  event->accept();
}

void HighlightLabel::keyPressEvent(QKeyEvent* event) {
  // Only copy and select-all are handled here; every other key goes to QWidget's own handling
  // without being accepted here.
  if (event->matches(QKeySequence::Copy)) {
    copy_selection();
  } else if (event->matches(QKeySequence::SelectAll)) {
    selection_ = QTextCursor(&document_);
    selection_.select(QTextCursor::Document);
    update();
  } else {
    QWidget::keyPressEvent(event);
    return;
  }
  event->accept();
}

void HighlightLabel::relayout() {
  // updateGeometry makes the layout ask again for the size hints, and update repaints.
  updateGeometry();
  update();
}

}  // namespace norta::gui
