#pragma once
#include <QObject>
#include <chrono>
#include <functional>

#include "db/database.h"
#include "services/auto_check.h"

class QTimer;

namespace norta::gui {

// How often the schedule is looked at, and the clock it reads. Tests shorten the tick and move
// the clock; the program keeps the defaults.
struct AutoCheckTiming {
  std::chrono::milliseconds first_look{2000};  // after the window is built
  std::chrono::milliseconds tick{60000};
  std::function<services::TimePoint()> clock;  // empty: the system clock
};

// Looks at the schedule once soon after the start and then every tick, and says when an
// automatic check is due. The settings and the clock are read from the store at every look, so
// a change in the settings dialog applies from the next tick.
class AutoChecker final : public QObject {
  Q_OBJECT

 public:
  // `running` tells whether a check (manual or automatic) is under way.
  AutoChecker(db::Store store, AutoCheckTiming timing, std::function<bool()> running,
              QObject* parent = nullptr);

  // Starts looking: the first look after `first_look`, then every `tick`.
  void begin();
  services::TimePoint now() const;
  // Whether automatic checks are switched on now (a store that cannot be read: no).
  bool switched_on() const;

 signals:
  void due();

 private:
  void look();

  static constexpr std::chrono::milliseconds LOOK_AGAIN_AFTER_WAIT{200};
  db::Store store_;
  AutoCheckTiming timing_;
  std::function<bool()> running_;
  QTimer* timer_ = nullptr;
  bool at_start_ = true;
};

}  // namespace norta::gui
