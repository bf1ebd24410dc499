#include "store_wait.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>
#include <mutex>
#include <thread>
#include <vector>

#include "db/team_store.h"

namespace norta::gui {

namespace {

constexpr const char* USABLE_PROPERTY = "usable_during_store_waits";

thread_local int waits = 0;

constexpr int POSTPONE_MS = 50;

bool is_user_input(QEvent::Type type) {
  switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::Drop:
      return true;
    default:
      return false;
  }
}

bool usable_during_waits(const QObject* receiver) {
  const auto* widget = qobject_cast<const QWidget*>(receiver);
  for (; widget != nullptr; widget = widget->parentWidget()) {
    if (widget->property(USABLE_PROPERTY).toBool()) return widget->isEnabled();
  }
  return false;
}

// While a call waits: input goes nowhere (a handler started now would run inside the one that
// waits), and a window the user closes gives the wait up and closes right after it.
class WaitFilter final : public QObject {
 public:
  explicit WaitFilter(QEventLoop& loop) : loop_(loop) {}

  bool given_up() const { return given_up_; }
  const std::vector<QPointer<QWidget>>& closed() const { return closed_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Close) {
      // A main window closing gives the wait up; a dialog stays open until the answer is in,
      // and tooltips and menus close as ever.
      auto* window = qobject_cast<QWidget*>(watched);
      if (window == nullptr || !window->isWindow()) return false;
      if (window->windowType() == Qt::Dialog) {
        event->ignore();
        return true;
      }
      if (window->windowType() != Qt::Window) return false;
      event->ignore();
      closed_.emplace_back(window);
      given_up_ = true;
      loop_.quit();
      return true;
    }
    if (!is_user_input(event->type())) return false;
    // Input reaches the window first and its widget next: it is judged at the widget. A
    // shortcut goes straight to its action.
    if (!watched->isWidgetType() && event->type() != QEvent::Shortcut) return false;
    return !usable_during_waits(watched);
  }

 private:
  QEventLoop& loop_;
  bool given_up_ = false;
  std::vector<QPointer<QWidget>> closed_;
};

// How a job and a wait given up meet: the store's waits stay stopped only until the job ended.
struct Ending {
  std::mutex mutex;
  bool done = false;
  bool given_up = false;
};

struct WaitCount {
  WaitCount() { ++waits; }
  ~WaitCount() { --waits; }
  WaitCount(const WaitCount&) = delete;
  WaitCount& operator=(const WaitCount&) = delete;
};

}  // namespace

bool store_waiting() {
  return waits > 0;
}

bool postpone_while_waiting(QObject* context, std::function<void()> again) {
  if (!store_waiting()) return false;
  QTimer::singleShot(POSTPONE_MS, context, [context, again = std::move(again)]() mutable {
    if (!postpone_while_waiting(context, again)) again();
  });
  return true;
}

void keep_usable_during_store_waits(QWidget* widget) {
  widget->setProperty(USABLE_PROPERTY, true);
}

namespace detail {

bool wait_off_thread(const db::Store& store, std::function<void()> job) {
  QEventLoop loop;
  auto* notifier = new QObject;  // lives on this thread; the job's end is posted to it
  auto ending = std::make_shared<Ending>();
  std::thread worker([job = std::move(job), notifier, ending, team = store.team]() mutable {
    job();
    {
      const std::lock_guard<std::mutex> lock(ending->mutex);
      ending->done = true;
      if (ending->given_up && team) team->resume_waits();
    }
    QMetaObject::invokeMethod(
        notifier, [notifier] { notifier->deleteLater(); }, Qt::QueuedConnection);
  });
  QObject::connect(notifier, &QObject::destroyed, &loop, &QEventLoop::quit);

  const WaitCount count;
  WaitFilter filter(loop);
  // Every widget, action and shortcut of the open windows: what input could reach.
  std::vector<QPointer<QObject>> watched;
  for (QWidget* window : QApplication::topLevelWidgets()) {
    watched.emplace_back(window);
    for (QObject* child : window->findChildren<QObject*>()) watched.emplace_back(child);
  }
  for (const QPointer<QObject>& object : watched) object->installEventFilter(&filter);
  QGuiApplication::setOverrideCursor(Qt::BusyCursor);
  loop.exec();
  QGuiApplication::restoreOverrideCursor();
  for (const QPointer<QObject>& object : watched) {
    if (object) object->removeEventFilter(&filter);
  }

  if (!filter.given_up()) {
    worker.join();
    return true;
  }
  // The job may hold the connection until the server answers; what it waits for is stopped,
  // and the program does not wait for it.
  worker.detach();
  {
    const std::lock_guard<std::mutex> lock(ending->mutex);
    ending->given_up = true;
    if (!ending->done && store.team) store.team->stop_waits();
  }
  for (const QPointer<QWidget>& window : filter.closed()) {
    if (window) QTimer::singleShot(0, window, [window] { window->close(); });
  }
  return false;
}

}  // namespace detail

}  // namespace norta::gui
