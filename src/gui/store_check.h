#pragma once
#include <QObject>
#include <QString>
#include <thread>

#include "db/database.h"

namespace norta::gui {

// The start-up integrity check of the store, on a worker thread of its own so the window paints
// and answers while the engine reads the whole file. The worker never touches a widget: it posts
// its verdict to this object, which signals it on the UI thread.
class StoreCheck final : public QObject {
  Q_OBJECT

 public:
  explicit StoreCheck(db::Store store, QObject* parent = nullptr);
  // Waits for a running check; its posted verdict is then dropped.
  ~StoreCheck() override;

  // Starts the check; does nothing while one runs.
  void start();

 signals:
  // `kept_as` is where the damaged file now lies, empty when the store was sound. `failure` is
  // set when the check itself could not run (a busy store, for one); the store is then left as
  // it is.
  void finished(const QString& kept_as, const QString& failure);

 private:
  const db::Store store_;
  std::thread worker_;
};

}  // namespace norta::gui
