/*
 * Holds a team store's run lease for the life of a RunLeaseKeeper. Only a granted lease on a team
 * store starts the renewal thread. The destructor sets the stop flag, wakes and joins that thread,
 * then releases the lease, and without the thread it releases nothing.
 */
#include "services/run_lease.h"

#include <exception>

#include "log/logging.h"

namespace norta::services {

namespace {
std::shared_ptr<spdlog::logger> logger() {
  return log::get_logger("run_lease");
}
}  // namespace

RunLeaseKeeper::RunLeaseKeeper(const db::Store& store, std::chrono::seconds ttl)
    : store_(store), ttl_(ttl), lease_(db::take_run_lease(store, ttl)) {
  if (lease_.granted && store_.team)
    renewer_ = std::thread(&RunLeaseKeeper::renew_until_stopped, this);
}

RunLeaseKeeper::~RunLeaseKeeper() {
  if (!renewer_.joinable()) return;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  stop_signal_.notify_all();
  renewer_.join();
  try {
    db::release_run_lease(store_);
  } catch (const std::exception& e) {
    logger()->warn("更新確認の占有を解除できませんでした（期限切れで解除されます）: {}", e.what());
  }
}

void RunLeaseKeeper::renew_until_stopped() {
  // A third of the ttl: 30 seconds gives a renewal every 10000 ms.
  const auto every = std::chrono::duration_cast<std::chrono::milliseconds>(ttl_) / 3;
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stop_signal_.wait_for(lock, every, [this] { return stop_; })) {
    // Unlocked during the store call so the destructor can set the stop flag meanwhile.
    lock.unlock();
    try {
      if (!db::renew_run_lease(store_, ttl_)) {
        logger()->warn("更新確認の占有が期限切れになり、他の利用者に移りました");
      }
    } catch (const std::exception& e) {
      logger()->warn("更新確認の占有を延長できませんでした: {}", e.what());
    }
    lock.lock();
  }
}

}  // namespace norta::services
