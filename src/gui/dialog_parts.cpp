#include "dialog_parts.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QStringList>

namespace norta::gui {

QFont dialog_font(int point_size, bool bold) {
  QFont font;
  font.setFamilies(QStringList{QStringLiteral("Yu Gothic UI"), QStringLiteral("Noto Sans CJK JP"),
                               QStringLiteral("Noto Sans JP")});
  font.setPointSize(point_size);
  font.setBold(bold);
  return font;
}

void style_label(QLabel* label, const QString& color, int point_size, bool bold,
                 const QString& background) {
  label->setFont(dialog_font(point_size, bold));
  QString sheet = QStringLiteral("QLabel { color: %1; font-size: %2pt; font-weight: %3; ")
                      .arg(color)
                      .arg(point_size)
                      .arg(bold ? QStringLiteral("bold") : QStringLiteral("normal"));
  sheet += background.isEmpty() ? QStringLiteral("background: transparent; }")
                                : QStringLiteral("background: %1; }").arg(background);
  label->setStyleSheet(sheet);
}

QFrame* make_dialog_header(QWidget* parent, const HeaderLook& look) {
  auto* bar = new QFrame(parent);
  bar->setObjectName(QStringLiteral("dialogHeader"));
  bar->setFixedHeight(look.height);
  bar->setAutoFillBackground(true);
  bar->setStyleSheet(
      QStringLiteral("QFrame#dialogHeader { background: %1; border: none; }").arg(look.background));
  auto* layout = new QHBoxLayout(bar);
  layout->setContentsMargins(look.left, 0, 0, 0);
  auto* caption = new QLabel(look.caption, bar);
  caption->setObjectName(QStringLiteral("dialogHeaderCaption"));
  caption->setTextFormat(Qt::PlainText);
  style_label(caption, look.foreground, look.caption_points, true);
  layout->addWidget(caption, 0, Qt::AlignVCenter);
  layout->addStretch(1);
  return bar;
}

}  // namespace norta::gui
