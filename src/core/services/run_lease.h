#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "db/database.h"

// One update run at a time for a team: a run holds the team store's lease while it goes and
// renews it, so a program that vanished mid-run frees it when the lease runs out. On the local
// store the lease is always granted and nothing is kept.
namespace norta::services {

class RunLeaseKeeper final {
 public:
  // Takes the lease; while granted, renews it every third of `ttl` until this goes, then
  // releases it. A renewal or release that fails is logged: the lease then runs out by itself.
  explicit RunLeaseKeeper(const db::Store& store, std::chrono::seconds ttl = db::RUN_LEASE_TTL);
  ~RunLeaseKeeper();
  RunLeaseKeeper(const RunLeaseKeeper&) = delete;
  RunLeaseKeeper& operator=(const RunLeaseKeeper&) = delete;

  bool granted() const { return lease_.granted; }
  const db::RunLease& lease() const { return lease_; }

 private:
  void renew_until_stopped();

  const db::Store& store_;
  std::chrono::seconds ttl_;
  db::RunLease lease_;
  std::mutex mutex_;
  std::condition_variable stop_signal_;
  bool stop_ = false;
  std::thread renewer_;
};

}  // namespace norta::services
