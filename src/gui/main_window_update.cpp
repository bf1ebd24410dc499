// The update run's entry points on the window.
#include <QLabel>

#include "main_window.h"

namespace norta::gui {

void MainWindow::_check_update() {
  // The background run is not wired to the button yet; pressing it does nothing.
}

void MainWindow::_restore_idle_status() {
  // A failure outcome stays readable until the next run.
  const QString current = _fetch_status_var->text();
  if (current.contains(QStringLiteral("一部失敗")) ||
      current.contains(QStringLiteral("取得失敗"))) {
    return;
  }
  std::string last_checked;
  try {
    last_checked = db::get_app_state(_store, "last_checked");
  } catch (const std::exception&) {
    return;  // cosmetic: the text stays as it is
  }
  _fetch_status_var->setText(QStringLiteral("最終確認：") +
                             (last_checked.empty() ? QString::fromUtf8(db::NOT_CHECKED_YET)
                                                   : QString::fromStdString(last_checked)));
}

}  // namespace norta::gui
