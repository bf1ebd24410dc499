// The entry point of the desktop program.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <utility>

#include <QApplication>
#include <QEvent>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QTranslator>

#include "db/database.h"
#include "db/team_failure.h"
#include "db/team_store.h"
#include "log/logging.h"
#include "main_window.h"
#include "net/http_client.h"
#include "prompts.h"
#include "resources/program_dir.h"
#include "services/adapter_table.h"
#include "services/sources/sites.h"
#include "single_instance.h"
#include "startup.h"
#include "store_choice.h"
#include "style.h"
#include "text/utf8.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace norta::app {

// Per-monitor DPI awareness on Windows, the older system-wide call when that is unavailable.
// Only the sharpness of text depends on it, so every failure is ignored.
void enable_dpi_awareness() {
#ifdef _WIN32
  if (HMODULE shcore = LoadLibraryW(L"Shcore.dll")) {
    using SetAwareness = HRESULT(WINAPI*)(int);
    auto set_awareness =
        reinterpret_cast<SetAwareness>(GetProcAddress(shcore, "SetProcessDpiAwareness"));
    if (set_awareness && SUCCEEDED(set_awareness(2))) return;
  }
  SetProcessDPIAware();
#endif
}

QString to_qstring(const std::filesystem::path& p) {
  return QString::fromStdString(text::path_to_utf8(p));
}

// Logs once how long the program took from its start to the first painted window, the figure a
// slow start on a large store is judged by.
class FirstPaintLog final : public QObject {
 public:
  FirstPaintLog(std::chrono::steady_clock::time_point started,
                std::shared_ptr<spdlog::logger> logger)
      : started_(started), logger_(std::move(logger)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && !logged_) {
      logged_ = true;
      const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::steady_clock::now() - started_);
      logger_->info("起動から最初の表示まで {} ms", elapsed.count());
      watched->removeEventFilter(this);
    }
    return false;
  }

 private:
  std::chrono::steady_clock::time_point started_;
  std::shared_ptr<spdlog::logger> logger_;
  bool logged_ = false;
};

// The team's server cannot be used at this start: the user opens this computer's own store, or
// quits (false).
bool open_local_instead(const QString& reason) {
  QMessageBox box(
      QMessageBox::Warning, QStringLiteral("Quorvix ノルタ"),
      QStringLiteral("チームのサーバーに接続できません。\n\n%1\n\n"
                     "このパソコンのデータで開くか、ノルタを終了するかを選んでください。"
                     "（保存先はデータ管理で変更できます）")
          .arg(reason));
  box.setTextFormat(Qt::PlainText);
  QPushButton* local =
      box.addButton(QStringLiteral("このパソコンのデータで開く"), QMessageBox::AcceptRole);
  box.addButton(QStringLiteral("終了"), QMessageBox::RejectRole);
  box.setDefaultButton(local);
  box.exec();
  return box.clickedButton() == local;
}

int fail_start(const QString& text) {
  QMessageBox::critical(nullptr, QStringLiteral("Quorvix ノルタ"), text);
  return EXIT_FAILURE;
}

int run(int argc, char** argv) {
  const auto started = std::chrono::steady_clock::now();
  namespace fs = std::filesystem;
  const fs::path program_dir = resources::program_dir();
  std::error_code ec;
  fs::current_path(program_dir, ec);  // relative paths resolve against the program folder
  enable_dpi_awareness();

  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("QuorvixNorta"));
  QApplication::setOrganizationName(QStringLiteral("Quorvix"));
  // Qt's own dialogs (message boxes, the save-file dialog) speak Japanese, from Qt's
  // translations where they are installed.
  QTranslator qt_japanese;
  if (qt_japanese.load(QLocale(QLocale::Japanese, QLocale::Japan), QStringLiteral("qtbase"),
                       QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QApplication::installTranslator(&qt_japanese);
  }
  // The look of every window, installed once before the first is built.
  gui::apply_application_style(gui::main_window::COLORS);

  // Without options the program visits the official sites; a maintainer may name others.
  sources::Sites sites;
  gui::StartOptions options;
  try {
    options = gui::parse_start_options(QCoreApplication::arguments().mid(1));
    sites = gui::sites_for(options);
  } catch (const std::exception& e) {
    return fail_start(QStringLiteral("起動オプションを読み込めませんでした。\n\n%1")
                          .arg(QString::fromUtf8(e.what())));
  }

  // data/ and logs/ go beside the program; when that folder cannot be written, or the program is
  // installed, to the user's own application-data folder instead. An installed program finds
  // its read-only files under <prefix>/share.
  const fs::path per_user =
      QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation).toStdU16String();
  const auto root = gui::choose_data_root(program_dir, per_user);
  if (!root) {
    return fail_start(
        QStringLiteral("データの保存先フォルダに書き込めないため、起動できません。\n\n%1\n%2\n\n"
                       "フォルダの書き込み権限を確認してください。")
            .arg(to_qstring(program_dir), to_qstring(per_user)));
  }
  try {
    log::setup_logging(*root / "logs");
  } catch (const std::exception&) {
    return fail_start(QStringLiteral("ログファイルを作成できないため、起動できません。\n\n%1")
                          .arg(to_qstring(*root / "logs")));
  }
  auto logger = log::get_logger("main");
  if (options.sites_file) {
    logger->warn("取得先を次のファイルの表に置き換えて起動しました: {}",
                 text::path_to_utf8(*options.sites_file));
  }
  // One program per data folder: a second start shows the first one's window and ends.
  gui::SingleInstance instance(gui::SingleInstance::server_name(*root));
  if (instance.hand_over()) {
    logger->info("起動中のノルタにウィンドウの表示を依頼して終了します");
    return EXIT_SUCCESS;
  }
  if (!instance.listen()) logger->warn("多重起動の確認用の待ち受けを開始できませんでした");
  const auto installed = gui::installed_share_dir(program_dir);
  const fs::path resources_dir = installed.value_or(program_dir);
  if (!installed && *root != program_dir) {
    logger->warn("プログラムフォルダに書き込めないため、データとログを次の場所に保存します: {}",
                 text::path_to_utf8(*root));
  }

  db::Store store{*root, db::resolve_keywords_json(resources_dir)};
  // The team store of --store, else the one this computer keeps from データ管理.
  const gui::StoreChoice choice = gui::store_choice_for_start(options.team_store, store);
  if (!choice.team_address.empty()) {
    // The address's rules are checked before anything connects; the address itself is never
    // logged.
    try {
      store.team = gui::open_team_store(choice.team_address, choice.member);
      logger->info("チームのサーバーのデータを使います");
    } catch (const std::exception& e) {
      if (options.team_store) {
        return fail_start(QStringLiteral("チームのサーバーに接続できません。\n\n%1")
                              .arg(QString::fromUtf8(e.what())));
      }
      if (!open_local_instead(QString::fromUtf8(e.what()))) return EXIT_SUCCESS;
    }
  }
  gui::QtPrompts prompts;
  const auto make_deps = [&] {
    gui::MainWindowDeps deps{store, resources_dir, &prompts};
    deps.sites = sites;
    deps.adapters = services::default_adapters();
    deps.http_client_factory = [](const std::atomic<bool>* cancel, const net::ProxySetting& proxy) {
      net::CurlSettings settings;
      settings.proxy = proxy;
      return std::make_unique<net::CurlHttpClient>(cancel, settings);
    };
    deps.tray_available = QSystemTrayIcon::isSystemTrayAvailable();
    return deps;
  };
  // The window may wait in the tray while a box or another window closes; it says itself when
  // the program ends.
  if (QSystemTrayIcon::isSystemTrayAvailable()) QApplication::setQuitOnLastWindowClosed(false);
  std::unique_ptr<gui::MainWindow> window;
  while (!window) {
    try {
      window = std::make_unique<gui::MainWindow>(make_deps());
    } catch (const std::exception& e) {
      log::log_failure(*logger, "起動に失敗しました", e);
      if (!store.team) {
        return fail_start(QStringLiteral("データベースを開けないため、起動できません。\n\n%1\n\n"
                                         "フォルダの書き込み権限と空き容量を確認してください。")
                              .arg(to_qstring(*root / "data")));
      }
      // A server out of reach (or not set up) leaves this computer's own store to work on.
      if (!open_local_instead(QString::fromStdString(db::describe_team_failure(e.what())))) {
        return EXIT_SUCCESS;
      }
      store.team.reset();
      logger->info("チームのサーバーを開けないため、このパソコンのデータで起動します");
    }
  }
  // Under a large scale factor the start size may not fit the screen.
  if (const QScreen* screen = window->screen()) window->fit_into(screen->availableGeometry());
  FirstPaintLog first_paint(started, logger);
  window->installEventFilter(&first_paint);
  window->show();
  QObject::connect(&instance, &gui::SingleInstance::show_requested, window.get(),
                   &gui::MainWindow::show_from_tray);
  // Closing the window for good, or 終了 in the tray, ends the program.
  QObject::connect(window.get(), &gui::MainWindow::quit_requested, &app, &QCoreApplication::quit,
                   Qt::QueuedConnection);
  // Once the window is up, the store is checked for damage off the UI thread.
  QTimer::singleShot(0, window.get(), &gui::MainWindow::check_store);
  // The package check starts the installed program unattended: with this variable set, it
  // quits once its window is up and the event loop has run its start-up timers.
  if (qEnvironmentVariableIsSet("NORTA_EXIT_AFTER_START")) {
    QTimer::singleShot(500, &app, &QCoreApplication::quit);
  }
  return app.exec();
}

}  // namespace norta::app

int main(int argc, char** argv) {
  return norta::app::run(argc, argv);
}
