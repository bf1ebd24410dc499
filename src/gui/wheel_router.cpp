/*
 * Sends wheel events from every widget of a routed part to one event filter, which turns them into
 * vertical scroll bar steps on that part's area. A hash maps each watched widget to its area.
 * Widgets added later are watched as they appear, and destroyed ones leave the hash.
 */
#include "wheel_router.h"

#include <QAbstractScrollArea>
#include <QChildEvent>
#include <QScrollBar>
#include <QWheelEvent>
#include <QWidget>

namespace norta::gui {

WheelRouter::WheelRouter(QObject* parent) : QObject(parent) {}

void WheelRouter::route(QWidget* root, QAbstractScrollArea* area) {
  watch(root, area);
  for (QWidget* child : root->findChildren<QWidget*>()) watch(child, area);
}

void WheelRouter::watch(QWidget* widget, QAbstractScrollArea* area) {
  // A widget that is already watched keeps its first area, and the filter is installed on it only
  // once.
  if (targets_.contains(widget)) return;
  targets_.insert(widget, area);
  widget->installEventFilter(this);
  connect(widget, &QObject::destroyed, this, [this](QObject* gone) { targets_.remove(gone); });
}

int WheelRouter::units_for_delta(int delta) {
  // Integer division truncates: 240 gives -2, -240 gives 2, and 60 gives 0. An event of 60
  // therefore scrolls nothing, yet it is still taken.
  return -(delta / 120);
}

bool WheelRouter::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::ChildAdded) {
    auto* child = static_cast<QChildEvent*>(event)->child();
    const auto it = targets_.constFind(watched);
    if (child->isWidgetType() && it != targets_.constEnd() && !it->isNull()) {
      route(static_cast<QWidget*>(child), it->data());
    }
    return false;
  }
  if (event->type() != QEvent::Wheel) return false;
  const auto it = targets_.constFind(watched);
  // Once the area is gone, the QPointer is null and the wheel goes on to the widget's own
  // handling.
  if (it == targets_.constEnd() || it->isNull()) return false;
  // The widget under the pointer sees the turn first; taking it there keeps a text box inside
  // the part from scrolling as well.
  const auto* wheel = static_cast<QWheelEvent*>(event);
  const int units = units_for_delta(wheel->angleDelta().y());
  if (units != 0) {
    QScrollBar* bar = (*it)->verticalScrollBar();
    bar->setValue(bar->value() + units * bar->singleStep());
  }
  event->accept();
  return true;
}

}  // namespace norta::gui
