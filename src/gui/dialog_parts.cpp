/*
 * Builds the small widgets the dialogs share: a push button that never acts as the default,
 * plain-text labels whose colour, size, weight and background live in each label's own style
 * sheet, and a fixed-height header frame with a bold caption. Both make_dialog_label and
 * make_dialog_header pass their text styling through style_dialog_label, so the font and the sheet
 * of every such label are set together in one place.
 */
#include "dialog_parts.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStringList>

#include "style.h"

namespace norta::gui {

QPushButton* make_dialog_button(const QString& caption, QWidget* parent) {
  auto* button = new QPushButton(caption, parent);
  // Enter in a dialog's text field belongs to that field; no button takes it as the default.
  button->setAutoDefault(false);
  // Both flags are cleared: auto-default would let the button become the default when it gets
  // focus, and default would make it the default outright.
  button->setDefault(false);
  return button;
}

QLabel* make_dialog_label(const QString& text, QWidget* parent, const QString& color,
                          int point_size, bool bold) {
  auto* label = new QLabel(text, parent);
  // Plain text, so characters that look like markup are shown as typed and never read as rich
  // text.
  label->setTextFormat(Qt::PlainText);
  style_dialog_label(label, color, point_size, bold);
  return label;
}

void style_dialog_label(QLabel* label, const QString& color, int point_size, bool bold,
                        const QString& background) {
  label->setFont(ui_font(point_size, bold));
  QString sheet = QStringLiteral("QLabel { color: %1; font-size: %2pt; font-weight: %3; ")
                      .arg(color)
                      .arg(point_size)
                      .arg(bold ? QStringLiteral("bold") : QStringLiteral("normal"));
  // An empty background ends the sheet with "background: transparent; }". A colour such as
  // "#202020" ends it with "background: #202020; }" instead.
  sheet += background.isEmpty() ? QStringLiteral("background: transparent; }")
                                : QStringLiteral("background: %1; }").arg(background);
  label->setStyleSheet(sheet);
}

QFrame* make_dialog_header(QWidget* parent, const HeaderLook& look) {
  auto* bar = new QFrame(parent);
  // With this object name, the selector QFrame#dialogHeader colours only this frame, and never the
  // caption label or any other frame inside it.
  bar->setObjectName(QStringLiteral("dialogHeader"));
  bar->setFixedHeight(look.height);
  bar->setAutoFillBackground(true);
  bar->setStyleSheet(
      QStringLiteral("QFrame#dialogHeader { background: %1; border: none; }").arg(look.background));
  auto* layout = new QHBoxLayout(bar);
  // Only the left margin comes from the look, 18 by default. The caption is centred vertically by
  // its alignment below, not by the margins.
  layout->setContentsMargins(look.left, 0, 0, 0);
  auto* caption = new QLabel(look.caption, bar);
  caption->setObjectName(QStringLiteral("dialogHeaderCaption"));
  caption->setTextFormat(Qt::PlainText);
  style_dialog_label(caption, look.foreground, look.caption_points, true);
  layout->addWidget(caption, 0, Qt::AlignVCenter);
  layout->addStretch(1);
  return bar;
}

}  // namespace norta::gui
