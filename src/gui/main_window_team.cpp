// The window as one member's view of a team store: runs one at a time for the team, and what
// teammates change shown as it happens.
#include <optional>

#include "article_list.h"
#include "db/team_store.h"
#include "detail_pane.h"
#include "main_window.h"
#include "prompts.h"
#include "store_wait.h"
#include "team_live.h"
#include "text_convert.h"
#include "update_run.h"
#include "window_bars.h"

namespace norta::gui {

void MainWindow::build_team_live() {
  if (!store_.team) return;
  team_live_ = new TeamLive(store_.team->address_text(), this);
  connect(team_live_, &TeamLive::article_changed, this, &MainWindow::on_teammate_changed_article);
  connect(team_live_, &TeamLive::articles_added, this, &MainWindow::on_team_articles_added);
  connect(team_live_, &TeamLive::lease_changed, this, &MainWindow::on_team_lease_changed);
}

void MainWindow::on_run_refused(const QString& text) {
  toolbar_->show_stopped();
  toolbar_->set_status_text(text);
  awaiting_team_run_ = true;
  list_->reload();  // the count line said a check was under way
  if (!update_run_->automatic() && prompts_ != nullptr) {
    prompts_->info(this, QStringLiteral("更新確認"), text);
  }
}

void MainWindow::on_teammate_changed_article(qint64 article_id) {
  if (postpone_while_waiting(this,
                             [this, article_id] { on_teammate_changed_article(article_id); })) {
    return;
  }
  std::optional<db::Article> article;
  try {
    article = call_store(
        store_, [store = store_, article_id] { return db::fetch_article(store, article_id); });
  } catch (const StoreWaitGivenUp&) {
    return;
  } catch (const std::exception&) {
    return;  // the next change or reload shows it
  }
  list_->show_teammate_change(article_id, article);
  if (article) {
    pane_->refresh_article(*article);
  } else {
    pane_->forget(article_id);
  }
  update_unread_counts();
}

void MainWindow::on_team_articles_added() {
  if (postpone_while_waiting(this, [this] { on_team_articles_added(); })) return;
  // This program's own run reloads when it ends.
  if (update_run_->running()) return;
  list_->reload_keeping_place();
  update_unread_counts();
}

void MainWindow::on_team_lease_changed() {
  if (postpone_while_waiting(this, [this] { on_team_lease_changed(); })) return;
  show_stored_last_checked();
  if (!awaiting_team_run_ || update_run_->running()) return;
  awaiting_team_run_ = false;
  list_->reload_keeping_place();
  update_unread_counts();
  restore_idle_status();
}

}  // namespace norta::gui
