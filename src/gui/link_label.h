#pragma once
#include <QLabel>

namespace norta::gui {

// A label that acts as a link: a pointing-hand cursor and a signal on a left click. Its text is
// always plain, so an address or title holding markup is shown as written.
class LinkLabel final : public QLabel {
  Q_OBJECT

 public:
  explicit LinkLabel(const QString& text = QString(), QWidget* parent = nullptr);
  // Lets the mouse select the text as well: a drag selects, a click without one still acts as
  // the link.
  void set_selectable(bool selectable);

 signals:
  void clicked();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  bool selectable() const;

  bool pressed_ = false;
  bool dragged_ = false;
  QPoint press_position_;
};

}  // namespace norta::gui
