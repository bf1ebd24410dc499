/*
 * Paints a plain-text label on one line when the whole text fits the contents width, and otherwise
 * on two lines split at a fold point found in the text. The preferred size is the one-line width.
 * The minimum size is the wider folded line with room for two lines, so a layout can shrink the
 * label only as far as the folded text still fits. text() always holds the whole string; only
 * painting uses the folded form.
 */
#include "folding_label.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStyle>
#include <algorithm>

namespace norta::gui {

FoldingLabel::FoldingLabel(const QString& text, QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  setText(text);
}

std::pair<QString, QString> FoldingLabel::folded() const {
  const QString whole = text();
  qsizetype at = whole.indexOf(QStringLiteral("（"));
  // A "（" at index 0 does not count, because folding there would leave an empty first line. The
  // search then looks for "：" instead.
  if (at <= 0) {
    at = whole.indexOf(QStringLiteral("："));
    // The colon stays on the first line. For "期限：明日", at goes from 2 to 3, which gives "期限：" and
    // "明日".
    if (at >= 0) ++at;
  }
  // A colon at the very end makes at equal the size, which would leave an empty second line, so
  // the text is not split.
  if (at <= 0 || at >= whole.size()) return {whole, QString()};
  return {whole.left(at).trimmed(), whole.mid(at).trimmed()};
}

bool FoldingLabel::fits_on_one_line() const {
  return fontMetrics().horizontalAdvance(text()) <= contentsRect().width();
}

QString FoldingLabel::shown_text() const {
  const auto [first, second] = folded();
  // An empty second part means there is no fold point, so even text that is too wide is painted on
  // a single line.
  if (fits_on_one_line() || second.isEmpty()) return text();
  return first + QLatin1Char('\n') + second;
}

QSize FoldingLabel::sizeHint() const {
  const QFontMetrics metrics = fontMetrics();
  const QMargins margins = contentsMargins();
  return {metrics.horizontalAdvance(text()) + margins.left() + margins.right(),
          metrics.height() + margins.top() + margins.bottom()};
}

QSize FoldingLabel::minimumSizeHint() const {
  // The wider of the two lines, and room for both.
  const QFontMetrics metrics = fontMetrics();
  const QMargins margins = contentsMargins();
  const auto [first, second] = folded();
  const int width = std::max(metrics.horizontalAdvance(first), metrics.horizontalAdvance(second));
  return {width + margins.left() + margins.right(),
          metrics.lineSpacing() + metrics.height() + margins.top() + margins.bottom()};
}

void FoldingLabel::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  style()->drawItemText(&painter, contentsRect(), Qt::AlignLeft | Qt::AlignVCenter, palette(),
                        isEnabled(), shown_text(), foregroundRole());
}

}  // namespace norta::gui
