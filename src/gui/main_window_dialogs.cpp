// The toolbar's dialog openers. Each dialog is application-modal, owned by the window, deletes
// itself when closed, and is opened without waiting for it.
#include <QScreen>
#include <exception>

#include "article_list.h"
#include "data_management_dialog.h"
#include "detail_pane.h"
#include "health_dialog.h"
#include "help_dialog.h"
#include "keyword_editor.h"
#include "main_window.h"
#include "prompts.h"
#include "source_settings_dialog.h"
#include "store_compaction.h"
#include "text_convert.h"
#include "update_run.h"
#include "window_bars.h"

namespace norta::gui {

namespace {
// Three dialogs read the store while they are built; a store that cannot be read must not end
// the program, so the user is told instead.
template <typename Make>
void open_dialog(MainWindow* window, Prompts* prompts, Make make) {
  try {
    make()->show();
  } catch (const std::exception&) {
    prompts->error(window, QStringLiteral("エラー"),
                   QStringLiteral("データベースを読み込めないため、画面を開けませんでした。\n"
                                  "しばらくしてから再度お試しください。"));
  }
}
}  // namespace

void MainWindow::open_keyword_editor() {
  open_dialog(this, prompts_, [this] { return new KeywordEditorDialog(this, store_, prompts_); });
}

void MainWindow::open_source_settings() {
  open_dialog(this, prompts_, [this] {
    auto* dialog = new SourceSettingsDialog(this, store_, prompts_, wheel_router_);
    // As tall as the screen allows, so every source is in view.
    if (const QScreen* shown_on = screen()) dialog->fit_into(shown_on->availableGeometry());
    return dialog;
  });
}

void MainWindow::open_data_management() {
  open_dialog(this, prompts_, [this] {
    return new DataManagementDialog(this, store_, prompts_, [this] { on_articles_cleared(); });
  });
}

void MainWindow::open_health() {
  open_dialog(this, prompts_,
              [this] { return new HealthDialog(this, HealthDialog::read_health(store_)); });
}

void MainWindow::open_help() {
  open_dialog(this, prompts_, [this] { return new HelpDialog(this, program_dir_); });
}

// After the stored articles were cleared: the header shows the reset time of the last check,
// the pane empties, the list is read again and nothing before the clear can be undone. The
// file gives the room back off the UI thread, unless a run is writing to it.
void MainWindow::on_articles_cleared() {
  list_->drop_undo();
  pane_->show_empty();
  show_stored_last_checked();
  list_->reload();
  if (!update_run_->running()) compaction_->start();
}

}  // namespace norta::gui
