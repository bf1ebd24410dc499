/*
 * Listens for team changes on a worker thread started by the constructor. The thread waits in
 * half-second slices and collapses each slice's changes into at most one signal per article, plus
 * one each for added articles and the lease. These are posted to the UI thread. A failed
 * connection is dropped and rebuilt after a pause. The destructor sets the stop flag and joins the
 * thread.
 */
#include "team_live.h"

#include <QMetaObject>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <set>
#include <utility>

#include "db/team_listen.h"
#include "db/team_store.h"
#include "log/logging.h"

namespace norta::gui {

namespace {

// This bounds how long one wait blocks. A stop request is therefore seen within about half a
// second.
constexpr std::chrono::milliseconds LISTEN_SLICE{500};
// With 500 ms slices, the pause is ten sleeps, and each one checks the stop flag.
constexpr std::chrono::seconds RECONNECT_PAUSE{5};

}  // namespace

TeamLive::TeamLive(std::string address, QObject* parent)
    : QObject(parent), address_(std::move(address)) {
  // The thread starts last in construction, after address_ and stop_ are initialised.
  thread_ = std::thread(&TeamLive::listen, this);
}

TeamLive::~TeamLive() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

void TeamLive::listen() {
  std::unique_ptr<db::TeamListener> listener;
  while (!stop_) {
    std::vector<db::TeamChange> changes;
    try {
      // The listener is created lazily, so after a failure the next pass reconnects.
      if (!listener) listener = std::make_unique<db::TeamListener>(address_);
      changes = listener->wait(LISTEN_SLICE, stop_);
    } catch (const std::exception& e) {
      log::get_logger("team_live")->warn("チームのサーバーの変更を受け取れません: {}", e.what());
      // Dropping the listener makes the next loop open a new connection.
      listener.reset();
      for (auto waited = std::chrono::milliseconds(0); !stop_ && waited < RECONNECT_PAUSE;
           waited += LISTEN_SLICE) {
        std::this_thread::sleep_for(LISTEN_SLICE);
      }
      continue;
    }
    // One signal per article and kind, however often it changed within the slice.
    std::set<qint64> articles;
    bool added = false;
    bool lease = false;
    for (const db::TeamChange& change : changes) {
      switch (change.kind) {
        case db::TeamChange::Kind::article:
          articles.insert(change.id);
          break;
        case db::TeamChange::Kind::articles:
          added = true;
          break;
        case db::TeamChange::Kind::lease:
          lease = true;
          break;
        case db::TeamChange::Kind::keywords:
          break;  // read again when a run or the editor needs them
      }
    }
    // A slice with nothing relevant, such as only keyword changes, posts nothing.
    if (articles.empty() && !added && !lease) continue;
    // This object joins the thread before it goes, so posting to it is safe.
    QMetaObject::invokeMethod(
        this,
        [this, articles = std::move(articles), added, lease] {
          // When articles were added, only articles_added is emitted. The single-article signals
          // of that slice are dropped.
          if (added) emit articles_added();
          if (!added) {
            for (const qint64 id : articles) emit article_changed(id);
          }
          if (lease) emit lease_changed();
        },
        Qt::QueuedConnection);
  }
}

}  // namespace norta::gui
