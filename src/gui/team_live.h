#pragma once
#include <QObject>
#include <atomic>
#include <string>
#include <thread>

// What other members of the team change, as it happens: a thread of its own listens on a
// connection of its own to the team's server and signals each change on the UI thread. A lost
// connection is opened again after a pause; changes made meanwhile are caught up by the next
// reload.
namespace norta::gui {

class TeamLive final : public QObject {
  Q_OBJECT

 public:
  TeamLive(std::string address, QObject* parent);
  ~TeamLive() override;
  TeamLive(const TeamLive&) = delete;
  TeamLive& operator=(const TeamLive&) = delete;

 signals:
  // One article's status, memo or deadline changed, or it was deleted.
  void article_changed(qint64 article_id);
  // Articles were added (a run stored its items).
  void articles_added();
  // The team's update run started or ended.
  void lease_changed();

 private:
  void listen();

  std::string address_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace norta::gui
