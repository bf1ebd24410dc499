#pragma once
#include <QLabel>

namespace norta::gui {

// A one-line label of plain text that, when its width is too small for the line, shows the text
// on two lines instead of cutting it: broken before the first "（", or else after the first
// "：". text() is always the whole text as set.
class FoldingLabel final : public QLabel {
  Q_OBJECT

 public:
  explicit FoldingLabel(const QString& text = QString(), QWidget* parent = nullptr);

  // The text as shown at the current width: the whole text, or its two lines joined by "\n".
  QString shown_text() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // The text split where it folds; the second part is empty when there is no place to fold.
  std::pair<QString, QString> folded() const;
  bool fits_on_one_line() const;
};

}  // namespace norta::gui
