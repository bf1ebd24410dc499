#pragma once
#include <QObject>
#include <thread>

#include "db/database.h"

namespace norta::gui {

// Gives the room of cleared articles back to the disk, on a worker thread of its own: rebuilding
// a large file takes seconds, and the window must paint and answer meanwhile. The worker never
// touches a widget; it posts its end to this object, which signals it on the UI thread.
class StoreCompaction final : public QObject {
  Q_OBJECT

 public:
  explicit StoreCompaction(db::Store store, QObject* parent = nullptr);
  // Waits for a running compaction; its posted end is then dropped.
  ~StoreCompaction() override;

  // Starts compacting; does nothing while one runs.
  void start();
  bool running() const { return worker_.joinable(); }

 signals:
  // `compacted` is false when the engine refused (a busy store, a full disk); the file then
  // stays as it was, still whole.
  void finished(bool compacted);

 private:
  const db::Store store_;
  std::thread worker_;
};

}  // namespace norta::gui
