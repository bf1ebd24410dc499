#include "auto_checker.h"

#include <QTimer>
#include <exception>
#include <utility>

#include "store_wait.h"

namespace norta::gui {

AutoChecker::AutoChecker(db::Store store, AutoCheckTiming timing, std::function<bool()> running,
                         QObject* parent)
    : QObject(parent),
      store_(std::move(store)),
      timing_(std::move(timing)),
      running_(std::move(running)),
      timer_(new QTimer(this)) {
  connect(timer_, &QTimer::timeout, this, &AutoChecker::look);
}

void AutoChecker::begin() {
  QTimer::singleShot(timing_.first_look, this, [this] {
    look();
    timer_->start(timing_.tick);
  });
}

services::TimePoint AutoChecker::now() const {
  return timing_.clock ? timing_.clock() : std::chrono::system_clock::now();
}

bool AutoChecker::switched_on() const {
  try {
    return services::read_auto_check_settings(store_).mode != services::AutoCheckMode::off;
  } catch (const std::exception&) {
    return false;
  }
}

void AutoChecker::look() {
  if (store_waiting()) {
    // The window waits for the team store, which that call holds: look once it is answered.
    QTimer::singleShot(LOOK_AGAIN_AFTER_WAIT, this, &AutoChecker::look);
    return;
  }
  // Whatever the outcome, only the first look counts as the program's start.
  const bool at_start = std::exchange(at_start_, false);
  try {
    const auto [settings, stored_facts] = call_store(store_, [store = store_] {
      const services::AutoCheckSettings read = services::read_auto_check_settings(store);
      return std::pair{read, read.mode == services::AutoCheckMode::off
                                 ? services::ScheduleFacts{}
                                 : services::read_schedule_facts(store)};
    });
    if (settings.mode == services::AutoCheckMode::off) return;
    services::ScheduleFacts facts = stored_facts;
    facts.running = running_ && running_();
    facts.at_start = at_start;
    if (services::auto_check_due(settings, facts, now())) emit due();
  } catch (const std::exception&) {
    // A store busy with another program is looked at again at the next tick.
  }
}

}  // namespace norta::gui
