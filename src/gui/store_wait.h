#pragma once
#include <QPointer>
#include <QWidget>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "db/database.h"

// Store calls the window makes while the user waits for their answer. On the local store they
// run at once, as always: a file on this computer answers in milliseconds. On the team store a
// server may be slow or gone for up to its time-outs, so the call runs on a thread of its own
// while the window keeps painting, resizing and closing; clicks and keys go nowhere until the
// answer is in (apart from the widgets that stay usable, 中止), so no handler starts halfway
// through another. What the call threw is thrown again here: a write the server did not commit
// is never taken for done.
namespace norta::gui {

// The window was closed while the call waited: the call's outcome is not known, and nothing of
// it is to be shown. The close follows at once.
class StoreWaitGivenUp final : public std::runtime_error {
 public:
  StoreWaitGivenUp() : std::runtime_error("the window closed while a store call waited") {}
};

// True while this thread waits for a store call.
bool store_waiting();

// Something a timer or another thread's signal starts while a call waits would itself wait for
// the store that call holds, or change what that call works on: when a call waits, `again` is
// scheduled for when none waits any more, and true returned (the caller returns at once).
bool postpone_while_waiting(QObject* context, std::function<void()> again);

// A widget that takes clicks while a store call waits (its handler must not use the store).
void keep_usable_during_store_waits(QWidget* widget);

namespace detail {
// Runs `job` on a thread of its own and keeps this thread's events going until it ended. False
// when the wait was given up because a window was closed: the job then runs on by itself, and
// the store is told to stop what it waits for.
bool wait_off_thread(const db::Store& store, std::function<void()> job);
}  // namespace detail

// Runs `work` (which owns what it uses: it may outlive the caller's frame when the window
// closes) and returns its result or throws its exception; StoreWaitGivenUp when the window
// closed first.
template <typename Work>
auto call_store(const db::Store& store, Work work) -> std::invoke_result_t<Work&> {
  using Result = std::invoke_result_t<Work&>;
  if (!store.team) return work();
  struct Outcome {
    std::conditional_t<std::is_void_v<Result>, bool, std::optional<Result>> value{};
    std::exception_ptr error;
  };
  auto outcome = std::make_shared<Outcome>();
  const bool ended = detail::wait_off_thread(store, [outcome, work = std::move(work)]() mutable {
    try {
      if constexpr (std::is_void_v<Result>) {
        work();
      } else {
        outcome->value.emplace(work());
      }
    } catch (...) {
      outcome->error = std::current_exception();
    }
  });
  if (!ended) throw StoreWaitGivenUp();
  if (outcome->error) std::rethrow_exception(outcome->error);
  if constexpr (!std::is_void_v<Result>) return std::move(*outcome->value);
}

}  // namespace norta::gui
