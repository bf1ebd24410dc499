// The toolbar's actions: the dialog openers and the CSV export. Each dialog is application-modal,
// owned by the window, deletes itself when closed, and is opened without waiting for it.
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QScreen>
#include <QStandardPaths>
#include <exception>

#include "article_list.h"
#include "csv_export.h"
#include "data_management_dialog.h"
#include "detail_pane.h"
#include "health_dialog.h"
#include "help_dialog.h"
#include "keyword_editor.h"
#include "main_window.h"
#include "prompts.h"
#include "source_settings_dialog.h"
#include "store_compaction.h"
#include "store_wait.h"
#include "text_convert.h"
#include "tray.h"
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
    dialog->set_tray_available(tray_->available());
    // As tall as the screen allows, so every source is in view.
    if (const QScreen* shown_on = screen()) dialog->fit_into(shown_on->availableGeometry());
    return dialog;
  });
}

void MainWindow::open_data_management() {
  open_dialog(this, prompts_, [this] {
    auto* dialog =
        new DataManagementDialog(this, store_, prompts_, [this] { on_articles_cleared(); });
    // Articles moved onto the team store the window shows appear in its list.
    dialog->set_on_moved([this] { list_->reload(); });
    return dialog;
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

void MainWindow::export_csv() {
  // The dialog opens in the user's Documents folder with today's name.
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  const QString suggested = suggested_csv_name(QDate::currentDate());
  QString path =
      prompts_->save_file(this, QStringLiteral("CSV出力"),
                          documents.isEmpty() ? suggested : QDir(documents).filePath(suggested),
                          {QStringLiteral("CSV ファイル (*.csv)"), QStringLiteral("すべて (*.*)")});
  if (path.isEmpty()) return;
  // The default extension, for a name typed without one. The dialog asked about replacing the
  // name as typed, not this one, so a file already there is asked about here.
  if (QFileInfo(path).suffix().isEmpty()) {
    path += QStringLiteral(".csv");
    if (QFileInfo::exists(path) &&
        !prompts_->ask_yes_no_warning(
            this, QStringLiteral("CSV出力"),
            QStringLiteral("%1 は既に存在します。\n置き換えますか？")
                .arg(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath())))) {
      return;
    }
  }
  const QString shown = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());

  // The articles of the last load, in the store's order whatever the sort, as they are stored
  // now (a memo saved since is in the file).
  bool written = false;
  try {
    written = call_store(store_, [path, store = store_, ids = list_->ids_in_load_order()] {
      return write_articles_csv(path, store, ids);
    });
  } catch (const StoreWaitGivenUp&) {
    return;  // the window is closing: nobody is left to tell how the export went
  }
  if (!written) {
    prompts_->error(this, QStringLiteral("CSV出力エラー"),
                    QStringLiteral("CSVファイルを書き込めませんでした。\n%1\n\n"
                                   "保存先フォルダーに書き込めるか、同じ名前のファイルが"
                                   "他のアプリ（Excel など）で開かれていないかをご確認のうえ、"
                                   "もう一度お試しください。")
                        .arg(shown));
    return;
  }
  prompts_->info(this, QStringLiteral("CSV出力完了"), QStringLiteral("出力しました：\n") + shown);
}

}  // namespace norta::gui
