#pragma once
#include <QFont>
#include <QString>

class QFrame;
class QLabel;
class QPushButton;
class QWidget;

// Small building blocks that the dialogs share: buttons, styled captions and the dark header
// bar. Colours and sizes are set on each widget itself, so the application-wide style sheet
// cannot override them.
namespace norta::gui {

// A dialog's button: never the default button, so Enter in a text field stays in the field.
QPushButton* make_dialog_button(const QString& caption, QWidget* parent);

// The dialogs' label: plain text at a point size, weight and colour held in the label's own
// sheet, which the application-wide sheet cannot override.
QLabel* make_dialog_label(const QString& text, QWidget* parent, const QString& color,
                          int point_size, bool bold = false);
// Gives an existing label the same colour, point size, weight and (when given) background.
void style_dialog_label(QLabel* label, const QString& color, int point_size, bool bold = false,
                        const QString& background = {});

struct HeaderLook {
  QString caption;
  int height = 48;
  int caption_points = 14;
  int left = 18;
  QString background = QStringLiteral("#1E2D4A");
  QString foreground = QStringLiteral("#FFFFFF");
};

// A bar of fixed height with a bold caption at the left, vertically centred.
QFrame* make_dialog_header(QWidget* parent, const HeaderLook& look);

// Integer division that rounds toward negative infinity, as screen arithmetic needs when a
// window is larger than the area it is centred in.
constexpr int floor_div(int a, int b) {
  const int q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

}  // namespace norta::gui
