// The toolbar's dialog openers. Each dialog is modal, owned by the window, and opened without
// waiting for it; none is wired yet, so the buttons do nothing for now.
#include "main_window.h"

namespace norta::gui {

void MainWindow::_open_keyword_editor() {}
void MainWindow::_open_source_settings() {}
void MainWindow::_open_data_management() {}
void MainWindow::_open_help() {}

}  // namespace norta::gui
