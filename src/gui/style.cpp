/*
 * Gives the whole application one flat look. A proxy over Fusion draws the filter bar's check
 * boxes itself. Fonts use one family with a fallback. Labels and buttons are built unparented,
 * with plain text and style-sheet properties. One style sheet is filled in from a colour table by
 * replacing %key placeholders. apply_application_style sets the style, the font, a palette and
 * that sheet together, and only when a QApplication exists.
 */
#include "style.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyleFactory>
#include <QStyleOption>
#include <QWidget>

namespace norta::gui {

namespace {

// Fusion is the flattest of Qt's own styles and looks the same on every platform; the style
// sheet colours it. Only the filter bar's check box is drawn here, since a style sheet cannot
// draw a check mark without an image file.
class FlatStyle final : public QProxyStyle {
 public:
  // The proxy forwards every element it does not draw itself to the Fusion style it wraps.
  FlatStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
    // Only check-box indicators of widgets that carry the bar property take this path. The
    // property's text is used as the fill colour, and everything else falls through to Fusion.
    if (element == PE_IndicatorCheckBox && widget != nullptr) {
      const QVariant bar = widget->property(BAR_CHECK_PROPERTY);
      if (bar.isValid()) {
        draw_bar_check(option, painter, QColor(bar.toString()));
        return;
      }
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
  }

 private:
  static void draw_bar_check(const QStyleOption* option, QPainter* painter, const QColor& fill) {
    // Saving and restoring keeps the pen, brush and antialiasing set here from leaking into
    // whatever the style draws next.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    // Insetting by half a pixel puts the 1-pixel outline on pixel centres. A 13×13 rect becomes a
    // 12×12 box from (0.5, 0.5).
    const QRectF box = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
    painter->setPen(QPen(QColor(0xFF, 0xFF, 0xFF), 1.0));
    painter->setBrush(fill);
    painter->drawRect(box);
    // The tick is drawn only when the box is checked. An unchecked box is just the fill and
    // outline.
    if (option->state & State_On) {
      QPainterPath tick;
      // The tick's points are fractions of the box. On a 12×12 box at (0.5, 0.5) they are (3.14,
      // 6.74), (5.54, 9.14) and (9.86, 3.86).
      tick.moveTo(box.left() + box.width() * 0.22, box.top() + box.height() * 0.52);
      tick.lineTo(box.left() + box.width() * 0.42, box.top() + box.height() * 0.72);
      tick.lineTo(box.left() + box.width() * 0.78, box.top() + box.height() * 0.28);
      painter->setPen(
          QPen(QColor(0xFF, 0xFF, 0xFF), 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      painter->setBrush(Qt::NoBrush);
      painter->drawPath(tick);
    }
    painter->restore();
  }
};

}  // namespace

QFont ui_font(double point_size, bool bold, bool italic, bool underline) {
  QFont font;
  // Qt tries the families in order, so text falls to the second family where the first is missing.
  font.setFamilies({QString::fromLatin1(FONT_FAMILY), QString::fromLatin1(FONT_FALLBACK)});
  font.setPointSizeF(point_size);
  font.setBold(bold);
  font.setItalic(italic);
  font.setUnderline(underline);
  return font;
}

QLabel* styled_label(const QString& text, const QFont& font, const QString& color, QLabel* label) {
  // A label made here has no parent. The caller places it in a layout or parents it.
  if (label == nullptr) label = new QLabel;
  // Plain text shows characters such as < and & literally instead of reading them as markup.
  label->setTextFormat(Qt::PlainText);
  label->setText(text);
  label->setFont(font);
  // The transparent background lets the parent's colour show behind the text. A colour that is not
  // valid CSS would make this sheet fail to apply.
  label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(color));
  return label;
}

QPushButton* make_button(const QString& text, const char* object_name, bool accent) {
  // The button has no parent until the caller adds it to a layout or widget.
  auto* button = new QPushButton(text);
  if (object_name != nullptr) button->setObjectName(QLatin1String(object_name));
  // This property is what the sheet's QPushButton[accent="true"] rules select on.
  if (accent) button->setProperty("accent", true);
  // The arrow cursor is set explicitly, so the button does not take a cursor from the widget
  // beneath it.
  button->setCursor(Qt::ArrowCursor);
  return button;
}

QString application_style_sheet(ColorTable colors) {
  // A key missing from the table yields empty text, so its placeholders would be replaced by
  // nothing.
  auto c = [&](std::string_view key) { return color_text(colors, key); };
  QString qss = QStringLiteral(R"(
QMainWindow, QDialog { background-color: %bg; }
QPushButton {
  background-color: #E2E8F0; color: %text; border: none; padding: 10px 14px;
}
QPushButton:hover { background-color: #CBD5E1; }
QPushButton:disabled { background-color: #EEF2F6; color: #94A3B8; }
QPushButton[accent="true"] {
  background-color: %accent; color: %accent_fg; font-weight: bold; padding: 10px 16px;
}
QPushButton[accent="true"]:hover { background-color: #1D4ED8; }
QPushButton[accent="true"]:disabled { background-color: #93C5FD; }
QFrame#toolbar[compact="true"] QPushButton { padding-left: 8px; padding-right: 8px; }
QTreeView {
  background-color: %row_even; alternate-background-color: %row_even; color: %text;
  border: none; selection-background-color: %row_sel; selection-color: %text;
}
QTreeView::item:selected { background-color: %row_sel; color: %text; }
QHeaderView { background-color: %subheader; border: none; }
QHeaderView::section {
  background-color: %subheader; color: %header_fg; font-weight: bold; padding: 6px;
  border: none; border-right: 1px solid %header;
}
QComboBox { font-size: 9pt; selection-background-color: %accent; }
QComboBox QAbstractItemView { selection-background-color: %accent; selection-color: %accent_fg; }
QFrame[frameShape="4"], QFrame[frameShape="5"] { background-color: %border; border: none; }
QScrollBar:vertical { background: %bg; width: 12px; margin: 0; border: none; }
QScrollBar:horizontal { background: %bg; height: 12px; margin: 0; border: none; }
QScrollBar::handle:vertical { background: %border; min-height: 28px; }
QScrollBar::handle:horizontal { background: %border; min-width: 28px; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none; }
QScrollBar::add-page, QScrollBar::sub-page { background: none; }
QAbstractScrollArea::corner { background: %bg; border: none; }
QPushButton[styleName="danger"] {
  background: #DC2626; color: #FFFFFF; font-size: 10pt; font-weight: bold;
  padding: 10px 14px; border: none;
}
QPushButton[styleName="danger"]:hover { background: #991B1B; }
QPushButton[styleName="danger"]:disabled { background: #FCA5A5; }
)");
  // Longer keys first, so that %header_fg is not taken for %header followed by "_fg".
  for (const char* key : {"accent_fg", "header_fg", "subheader", "row_even", "row_sel", "border",
                          "accent", "header", "text", "bg"}) {
    // Every occurrence of %key is replaced, in the list's order.
    qss.replace(QLatin1Char('%') + QLatin1String(key), c(key));
  }
  return qss;
}

void apply_application_style(ColorTable colors) {
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  // Without a QApplication there are no widgets to style, so nothing is changed.
  if (app == nullptr) return;
  // QApplication takes ownership of the style object.
  QApplication::setStyle(new FlatStyle);
  QApplication::setFont(ui_font(10));
  // The palette starts from the style's standard one. Only the roles set below are changed.
  QPalette palette = QApplication::style()->standardPalette();
  palette.setColor(QPalette::Window, QColor(color_text(colors, "bg")));
  palette.setColor(QPalette::WindowText, QColor(color_text(colors, "text")));
  palette.setColor(QPalette::Text, QColor(color_text(colors, "text")));
  palette.setColor(QPalette::ButtonText, QColor(color_text(colors, "text")));
  palette.setColor(QPalette::Base, QColor(color_text(colors, "row_even")));
  palette.setColor(QPalette::Highlight, QColor(color_text(colors, "accent")));
  palette.setColor(QPalette::HighlightedText, QColor(color_text(colors, "accent_fg")));
  // The colours above were set for every state; a disabled menu entry or control must still look
  // disabled (the grey of a disabled button).
  const QColor disabled(QStringLiteral("#94A3B8"));
  // These disabled-group colours are set after the all-group colours above, so they override them
  // only for disabled widgets.
  for (const QPalette::ColorRole role :
       {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
    palette.setColor(QPalette::Disabled, role, disabled);
  }
  // The palette is set before the style sheet, which then colours the widgets it matches on top of
  // it.
  QApplication::setPalette(palette);
  app->setStyleSheet(application_style_sheet(colors));
}

}  // namespace norta::gui
