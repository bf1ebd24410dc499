#include "highlight_label.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QFontMetrics>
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
  const std::vector<services::TextSpan> spans = services::hit_spans(raw.toStdString(), keywords);
  if (spans.empty()) return;
  // Code point n of the text starts at UTF-16 position at[n].
  std::vector<int> at;
  at.reserve(static_cast<std::size_t>(raw.size()) + 1);
  for (int i = 0; i < raw.size(); ++i) {
    if (raw.at(i).isLowSurrogate() && i > 0 && raw.at(i - 1).isHighSurrogate()) continue;
    at.push_back(i);
  }
  at.push_back(static_cast<int>(raw.size()));
  QTextCursor cursor(&document);
  for (const services::TextSpan& span : spans) {
    if (span.end >= at.size()) break;
    cursor.setPosition(at[span.begin]);
    cursor.setPosition(at[span.end], QTextCursor::KeepAnchor);
    cursor.mergeCharFormat(format);
  }
}

HighlightLabel::HighlightLabel(QWidget* parent) : QWidget(parent) {
  document_.setDocumentMargin(0);
  document_.setDefaultFont(font());
  QTextOption option = document_.defaultTextOption();
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  document_.setDefaultTextOption(option);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  setMinimumWidth(40);
}

void HighlightLabel::setText(const QString& text) {
  document_.setPlainText(text);
  relayout();
}

void HighlightLabel::set_text_color(const QColor& color) {
  color_ = color;
  update();
}

void HighlightLabel::set_wrap_width(int width) {
  wrap_width_ = width;
  setMaximumWidth(width);
  relayout();
}

int HighlightLabel::heightForWidth(int width) const {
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
  if (event->type() == QEvent::FontChange) {
    document_.setDefaultFont(font());
    relayout();
  }
  QWidget::changeEvent(event);
}

void HighlightLabel::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  document_.setTextWidth(width());
  QAbstractTextDocumentLayout::PaintContext context;
  context.palette = palette();
  if (color_.isValid()) context.palette.setColor(QPalette::Text, color_);
  document_.documentLayout()->draw(&painter, context);
}

void HighlightLabel::relayout() {
  updateGeometry();
  update();
}

}  // namespace norta::gui
