// Renders the five dialogs (and 取得設定 over the window at two screen sizes) offscreen into PNG
// files for the documentation. Built on demand (target make_dialog_screenshots), never run as a
// test:
//   QT_QPA_PLATFORM=offscreen build/tests/gui/make_dialog_screenshots docs
#include <QApplication>
#include <QColor>
#include <QFont>
#include <QPainter>
#include <QPixmap>
#include <QTest>
#include <cstdio>
#include <filesystem>

#include "data_management_dialog.h"
#include "db/database.h"
#include "health_dialog.h"
#include "help_dialog.h"
#include "keyword_editor.h"
#include "main_window.h"
#include "main_window_constants.h"
#include "prompts.h"
#include "services/source_health.h"
#include "source_settings_dialog.h"
#include "style.h"
#include "support/temp_dir.h"
#include "support_health.h"

namespace {

// The application-wide look that the main window sets up (flat buttons, dark list headings),
// restated here so the dialogs are pictured as they appear inside the program.
const char* APPLICATION_STYLE = R"(
QPushButton { background: #E2E8F0; color: #1E293B; font-size: 10pt; border: none;
              padding: 10px 14px; }
QPushButton:hover { background: #CBD5E1; }
QTreeView { background: #FFFFFF; color: #1E293B; font-size: 10pt; border: 1px solid #CBD5E1; }
QTreeView::item:selected { background: #DBEAFE; color: #1E293B; }
QHeaderView::section { background: #2D3F5F; color: #FFFFFF; font-size: 10pt; font-weight: bold;
                       border: none; padding: 6px; }
QComboBox { selection-background-color: #2563EB; font-size: 9pt; }
QScrollBar:vertical { background: #CBD5E1; width: 12px; }
QScrollBar::handle:vertical { background: #94A3B8; min-height: 24px; }
QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }
)";

bool save(QWidget* dialog, const std::filesystem::path& file) {
  dialog->show();
  QTest::qWait(50);
  const bool ok = dialog->grab().save(QString::fromStdString(file.string()), "PNG");
  dialog->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  if (!ok) std::fprintf(stderr, "could not write %s\n", file.string().c_str());
  return ok;
}

// 取得設定 as it opens over the main window on a screen of `screen` size: the window fills the
// screen, the dialog is sized for it and stands in its middle.
bool save_sources_on_screen(const norta::db::Store& store, norta::gui::Prompts& prompts,
                            const QSize& screen, const std::filesystem::path& file) {
  norta::gui::MainWindow window(norta::gui::MainWindowDeps{store, store.base_dir, &prompts});
  window.resize(screen);
  window.show();
  QTest::qWait(150);
  auto* dialog = new norta::gui::SourceSettingsDialog(&window, store, &prompts);
  dialog->fit_into(QRect(QPoint(0, 0), screen));
  dialog->show();
  QTest::qWait(50);
  QPixmap picture = window.grab();
  QPainter painter(&picture);
  // A dimmed window behind the modal dialog, as a desktop shows it.
  painter.fillRect(picture.rect(), QColor(0, 0, 0, 60));
  const QPixmap front = dialog->grab();
  painter.drawPixmap((screen.width() - front.width()) / 2, (screen.height() - front.height()) / 2,
                     front);
  painter.end();
  dialog->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  const bool ok = picture.save(QString::fromStdString(file.string()), "PNG");
  if (!ok) std::fprintf(stderr, "could not write %s\n", file.string().c_str());
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: make_dialog_screenshots <output-folder>\n");
    return 2;
  }
  const std::filesystem::path out = argv[1];
  app.setStyleSheet(QString::fromUtf8(APPLICATION_STYLE));

  norta::testing::TempDir dir;
  const norta::db::Store store{dir.path(), std::nullopt};
  norta::db::initialize_db(store);
  norta::db::insert_dummy_articles_for_dev(store);
  norta::gui::QtPrompts prompts;

  QWidget main_window;
  main_window.resize(1280, 780);
  main_window.show();

  bool ok = save(new norta::gui::KeywordEditorDialog(&main_window, store, &prompts),
                 out / "dialog-keywords.png");
  ok = save(new norta::gui::SourceSettingsDialog(&main_window, store, &prompts),
            out / "dialog-sources.png") &&
       ok;
  ok = save(new norta::gui::DataManagementDialog(&main_window, store, &prompts),
            out / "dialog-data.png") &&
       ok;
  ok = save(new norta::gui::HelpDialog(&main_window, dir.path()), out / "dialog-help.png") && ok;
  {
    // 取得状況 over a history in which every state shows.
    norta::testing::TempDir health_dir;
    const norta::db::Store health_store{health_dir.path(), std::nullopt};
    norta::db::initialize_db(health_store);
    norta::testing::seed_health_history(health_store);
    ok = save(new norta::gui::HealthDialog(
                  &main_window,
                  norta::services::assess_sources(health_store, norta::testing::HEALTH_TODAY)),
              out / "dialog-health-1280x780.png") &&
         ok;
  }

  // Over the real window, with the program's own look.
  main_window.close();
  norta::gui::apply_application_style(norta::gui::main_window::COLORS);
  ok = save_sources_on_screen(store, prompts, QSize(1280, 780),
                              out / "dialog-sources-1280x780.png") &&
       ok;
  ok = save_sources_on_screen(store, prompts, QSize(1920, 1080),
                              out / "dialog-sources-1920x1080.png") &&
       ok;
  return ok ? 0 : 1;
}
