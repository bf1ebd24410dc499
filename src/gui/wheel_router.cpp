#include "wheel_router.h"

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>

namespace norta::gui {

WheelRouter::WheelRouter(QObject* parent) : QObject(parent) {
  setObjectName(QStringLiteral("norta_wheel_router"));
}

WheelRouter* WheelRouter::of(QCoreApplication* app) {
  if (auto* existing = app->findChild<WheelRouter*>(QStringLiteral("norta_wheel_router"),
                                                    Qt::FindDirectChildrenOnly)) {
    return existing;
  }
  auto* router = new WheelRouter(app);
  app->installEventFilter(router);
  return router;
}

void WheelRouter::push(QAbstractScrollArea* area) {
  remove(area);
  areas_.emplace_back(area);
}

void WheelRouter::remove(QAbstractScrollArea* area) {
  areas_.erase(std::remove_if(areas_.begin(), areas_.end(),
                              [area](const QPointer<QAbstractScrollArea>& p) {
                                return p.isNull() || p.data() == area;
                              }),
               areas_.end());
}

QAbstractScrollArea* WheelRouter::current() const {
  for (auto it = areas_.rbegin(); it != areas_.rend(); ++it) {
    if (!it->isNull()) return it->data();
  }
  return nullptr;
}

int WheelRouter::units_for_delta(int delta) {
  return -(delta / 120);
}

bool WheelRouter::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::Wheel) return false;
  QAbstractScrollArea* area = current();
  if (area == nullptr) return false;
  // A wheel turn reaches the application once at its window and then travels from the widget
  // under the pointer up through its parents; acting at the window handles each turn once.
  if (watched->isWindowType()) {
    const auto* wheel = static_cast<QWheelEvent*>(event);
    const int units = units_for_delta(wheel->angleDelta().y());
    if (units != 0) {
      QScrollBar* bar = area->verticalScrollBar();
      bar->setValue(bar->value() + units * bar->singleStep());
    }
    return false;
  }
  // The routed area has scrolled already; its own wheel handling would scroll it again.
  if (watched == area->viewport()) {
    event->accept();
    return true;
  }
  return false;
}

}  // namespace norta::gui
