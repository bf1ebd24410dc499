#pragma once
#include <QHash>
#include <QObject>
#include <QPointer>

class QAbstractScrollArea;
class QWidget;

namespace norta::gui {

// Sends the mouse wheel over a part of a window to one scrollable area of that part: over the
// detail pane or any widget inside it (its text boxes included) the wheel scrolls the pane and
// nothing else; over the source settings dialog, its source list. Widgets outside every routed
// part, such as the article list, keep their own wheel handling. The main window owns one
// router and hands it to the pane and to the dialogs.
class WheelRouter final : public QObject {
  Q_OBJECT

 public:
  explicit WheelRouter(QObject* parent = nullptr);

  // The wheel over `root`, or over any widget inside it now or later, scrolls `area` only.
  void route(QWidget* root, QAbstractScrollArea* area);

  // Scroll units for one wheel event: the delta divided by 120, negated and truncated toward
  // zero, so one notch turned away from the user moves one unit toward the top.
  static int units_for_delta(int delta);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void watch(QWidget* widget, QAbstractScrollArea* area);

  QHash<const QObject*, QPointer<QAbstractScrollArea>> targets_;
};

}  // namespace norta::gui
