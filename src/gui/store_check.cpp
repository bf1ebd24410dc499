/*
 * Runs db::check_store_integrity on a worker thread and reports it through finished on the
 * object's thread: an exception becomes failure, and a damaged verdict becomes kept_as.
 */
#include "store_check.h"

#include <QMetaObject>
#include <QPointer>
#include <exception>
#include <string>

#include "text/utf8.h"
#include "text_convert.h"

namespace norta::gui {

StoreCheck::StoreCheck(db::Store store, QObject* parent)
    : QObject(parent), store_(std::move(store)) {}

StoreCheck::~StoreCheck() {
  if (worker_.joinable()) worker_.join();
}

void StoreCheck::start() {
  if (worker_.joinable()) return;
  worker_ = std::thread([this] {
    QString kept_as;
    QString failure;
    try {
      const db::StoreCheck verdict = db::check_store_integrity(store_);
      if (verdict.damaged) kept_as = to_qstring(text::path_to_utf8(verdict.kept_as));
    } catch (const std::exception& e) {
      failure = QString::fromUtf8(e.what());
    }
    // Queued to the UI thread; dropped when this object is gone by then.
    QMetaObject::invokeMethod(
        this,
        [this, kept_as, failure] {
          // By now the worker has posted and is ending, so this join is brief; it leaves worker_
          // unjoinable so start can run a new check.
          if (worker_.joinable()) worker_.join();
          emit finished(kept_as, failure);
        },
        Qt::QueuedConnection);
  });
}

}  // namespace norta::gui
