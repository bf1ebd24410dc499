#pragma once
#include <QObject>
#include <QPointer>
#include <vector>

class QAbstractScrollArea;
class QCoreApplication;

namespace norta::gui {

// Sends every mouse-wheel turn of the application to one scrollable area: the area registered
// last that still exists. While a dialog has registered its list, the wheel scrolls that list;
// when the dialog goes, the area registered before it (the detail pane) gets the wheel back.
//
// Widgets that scroll on the wheel themselves (lists, text boxes) still do; only the routed area
// itself is kept from scrolling a second time.
class WheelRouter final : public QObject {
  Q_OBJECT

 public:
  // The router of this application: created and installed on first use, owned by `app`.
  static WheelRouter* of(QCoreApplication* app);

  void push(QAbstractScrollArea* area);
  void remove(QAbstractScrollArea* area);
  QAbstractScrollArea* current() const;

  // Scroll units for one wheel event: the delta divided by 120, negated and truncated toward
  // zero, so one notch turned away from the user moves one unit toward the top.
  static int units_for_delta(int delta);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  explicit WheelRouter(QObject* parent);

  std::vector<QPointer<QAbstractScrollArea>> areas_;
};

}  // namespace norta::gui
