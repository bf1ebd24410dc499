// The toolbar's dialog openers. Each dialog is application-modal, owned by the window, deletes
// itself when closed, and is opened without waiting for it.
#include <QLabel>
#include <exception>

#include "data_management_dialog.h"
#include "help_dialog.h"
#include "keyword_editor.h"
#include "main_window.h"
#include "prompts.h"
#include "services/settings.h"
#include "source_settings_dialog.h"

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

void MainWindow::_open_keyword_editor() {
  open_dialog(this, _prompts, [this] { return new KeywordEditorDialog(this, _store, _prompts); });
}

void MainWindow::_open_source_settings() {
  open_dialog(this, _prompts, [this] { return new SourceSettingsDialog(this, _store, _prompts); });
}

void MainWindow::_open_data_management() {
  open_dialog(this, _prompts, [this] {
    return new DataManagementDialog(this, _store, _prompts, [this] { _on_articles_cleared(); });
  });
}

void MainWindow::_open_help() {
  open_dialog(this, _prompts, [this] { return new HelpDialog(this, _program_dir); });
}

// After the stored articles were cleared: the header shows the reset time of the last check,
// and the list is read again. The run status text and the detail pane stay as they are.
void MainWindow::_on_articles_cleared() {
  const std::string last_checked = db::get_app_state(_store, services::LAST_CHECKED_KEY);
  _last_check_var->setText(QStringLiteral("最終確認：") +
                           (last_checked.empty() ? QString::fromUtf8(db::NOT_CHECKED_YET)
                                                 : QString::fromStdString(last_checked)));
  _load_articles();
}

}  // namespace norta::gui
