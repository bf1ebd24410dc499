/*
 * Compacts a store on a worker thread of its own so that the UI thread keeps running. The outcome
 * reaches the UI thread as the finished signal. start launches the worker. The worker compacts,
 * logs any refusal, and then queues a call back to this object. That call joins the finished
 * worker and emits the result. The destructor also joins, so the worker never outlives the object
 * it posts to.
 */
#include "store_compaction.h"

#include <QMetaObject>
#include <exception>

#include "log/logging.h"

namespace norta::gui {

StoreCompaction::StoreCompaction(db::Store store, QObject* parent)
    : QObject(parent), store_(std::move(store)) {}

StoreCompaction::~StoreCompaction() {
  // Blocks until a running compaction ends. The worker's captured this stays valid for its whole
  // run.
  if (worker_.joinable()) worker_.join();
}

void StoreCompaction::start() {
  // A thread still joinable means a compaction is running or its end has not yet been handled, so
  // a second start is ignored.
  if (worker_.joinable()) return;
  worker_ = std::thread([this] {
    bool compacted = true;
    try {
      db::compact_store(store_);
    } catch (const std::exception& e) {
      compacted = false;
      log::get_logger("main")->warn("データベースファイルを圧縮できませんでした: {}", e.what());
    }
    // Queued to the UI thread; dropped when this object is gone by then.
    QMetaObject::invokeMethod(
        this,
        [this, compacted] {
          // The worker's last act was queueing this call, so the join only waits for its thread
          // function to return. After that, running() turns false before finished is emitted.
          if (worker_.joinable()) worker_.join();
          emit finished(compacted);
        },
        Qt::QueuedConnection);
  });
}

}  // namespace norta::gui
