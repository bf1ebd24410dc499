// The program's place on the desktop: the automatic-check group of 取得設定 with its start with
// the computer (an XDG autostart entry, written under a temporary XDG_CONFIG_HOME), and one
// program per data folder.
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QSpinBox>
#include <QtTest>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "autostart.h"
#include "db/database.h"
#include "services/auto_check.h"
#include "single_instance.h"
#include "source_settings_dialog.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support_dialog.h"
#include "support_prompts.h"

using norta::gui::SourceSettingsDialog;
using norta::testing::button;
namespace services = norta::services;

namespace {

// Reads the whole file as bytes. A missing file gives an empty string, so checks on its text fail
// rather than throw.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

// The members set_up, tear_down, open, dialog_, main_, store_ and prompts_ are not declared in
// this class; they come from the DialogHarness base.
class DesktopIntegrationTest : public QObject, norta::testing::DialogHarness<SourceSettingsDialog> {
  Q_OBJECT

 private:
  // A fresh temporary folder serves as XDG_CONFIG_HOME for each test, so the autostart entry is
  // written there instead of the real user configuration.
  std::unique_ptr<norta::testing::TempDir> config_;
  std::unique_ptr<norta::testing::ScopedEnv> xdg_;

  // This is where the entry is expected: the autostart folder under the overridden
  // XDG_CONFIG_HOME.
  std::filesystem::path entry() const {
    return config_->path() / "autostart/quorvix-norta.desktop";
  }
  QComboBox* mode() { return dialog_->findChild<QComboBox*>(QStringLiteral("auto_check_mode")); }
  QSpinBox* hours() { return dialog_->findChild<QSpinBox*>(QStringLiteral("auto_check_hours")); }
  QCheckBox* autostart() {
    return dialog_->findChild<QCheckBox*>(QStringLiteral("start_with_computer"));
  }

 private slots:
  // QtTest calls init before every test slot. Each test therefore gets its own store,
  // configuration folder and environment variable.
  void init() {
    set_up();
    config_ = std::make_unique<norta::testing::TempDir>();
    xdg_ = std::make_unique<norta::testing::ScopedEnv>("XDG_CONFIG_HOME", config_->path().string());
    main_->show();
  }
  // The environment override is reset before the folder is removed, so XDG_CONFIG_HOME no longer
  // names the folder while it is being deleted.
  void cleanup() {
    tear_down();
    xdg_.reset();
    config_.reset();
  }

  void the_group_shows_the_defaults_and_saves_what_is_chosen() {
    open();
    // The defaults are no automatic check (しない), every 4 hours, hours limited to 1 to 24, and no
    // autostart.
    QCOMPARE(mode()->currentText(), QStringLiteral("しない"));
    QCOMPARE(hours()->value(), 4);
    QCOMPARE(hours()->minimum(), 1);
    QCOMPARE(hours()->maximum(), 24);
    QVERIFY(!autostart()->isChecked());
    // Opening wrote nothing.
    QCOMPARE(norta::db::get_app_state(store_, services::AUTO_CHECK_MODE_KEY), std::string());

    // Mode index 2 is stored as "interval" and shows as 起動時と一定間隔で確認.
    mode()->setCurrentIndex(2);
    hours()->setValue(6);
    button(dialog_, QStringLiteral("保存して閉じる"))->click();
    QTRY_VERIFY(dialog_.isNull());
    QCOMPARE(norta::db::get_app_state(store_, services::AUTO_CHECK_MODE_KEY),
             std::string("interval"));
    QCOMPARE(norta::db::get_app_state(store_, services::AUTO_CHECK_HOURS_KEY), std::string("6"));

    open();
    QCOMPARE(mode()->currentText(), QStringLiteral("起動時と一定間隔で確認"));
    QCOMPARE(hours()->value(), 6);
    // A different mode is picked and then cancelled, so the stored mode must stay "interval".
    mode()->setCurrentIndex(1);
    button(dialog_, QStringLiteral("キャンセル"))->click();
    QTRY_VERIFY(dialog_.isNull());
    QCOMPARE(norta::db::get_app_state(store_, services::AUTO_CHECK_MODE_KEY),
             std::string("interval"));
  }

  void without_a_tray_the_dialog_says_checks_run_only_while_the_window_is_open() {
    open();
    // The note appears and disappears as the tray is reported missing or present; its text says
    // checks run only while the window is open.
    dialog_->set_tray_available(false);
    auto* note = dialog_->findChild<QLabel*>(QStringLiteral("no_tray_note"));
    QVERIFY(note->isVisible());
    QVERIFY(note->text().contains(QStringLiteral("ウィンドウを開いている間だけ")));
    dialog_->set_tray_available(true);
    QVERIFY(!note->isVisible());
  }

  void start_with_the_computer_writes_and_removes_the_autostart_entry() {
    open();
    autostart()->setChecked(true);
    button(dialog_, QStringLiteral("保存して閉じる"))->click();
    QTRY_VERIFY(dialog_.isNull());
    QVERIFY(std::filesystem::exists(entry()));
    const std::string text = read_file(entry());
    QVERIFY(text.starts_with("[Desktop Entry]\n"));
    QVERIFY(text.find("\nType=Application\n") != std::string::npos);
    // The running program's own absolute path.
    const std::string program = QCoreApplication::applicationFilePath().toStdString();
    QVERIFY(std::filesystem::path(program).is_absolute());
    // QVERIFY2 prints the whole entry if the Exec line does not name the running program exactly.
    QVERIFY2(text.find("\nExec=" + program + "\n") != std::string::npos, text.c_str());
    // autostart::enabled reads the same XDG_CONFIG_HOME, so it sees the entry just written.
    QVERIFY(norta::gui::autostart::enabled());

    open();
    QVERIFY(autostart()->isChecked());
    // Unticking the box and saving deletes the entry file.
    autostart()->setChecked(false);
    button(dialog_, QStringLiteral("保存して閉じる"))->click();
    QTRY_VERIFY(dialog_.isNull());
    QVERIFY(!std::filesystem::exists(entry()));
  }

  void an_entry_that_cannot_be_written_is_said_and_the_dialog_stays() {
    // The configuration "folder" is a file: nothing can be created under it.
    const auto blocked = config_->path() / "not-a-folder";
    std::ofstream(blocked) << "x";
    // This local override replaces the one set in init for this test only, and names a plain file.
    // Creating the autostart folder below it must fail.
    norta::testing::ScopedEnv xdg("XDG_CONFIG_HOME", blocked.string());
    open();
    autostart()->setChecked(true);
    button(dialog_, QStringLiteral("保存して閉じる"))->click();
    // The save fails with one warning, and the dialog stays open so the choice can be changed.
    QCOMPARE(prompts_.count(QStringLiteral("warning")), 1);
    QVERIFY(!dialog_.isNull());
    QVERIFY(dialog_->isVisible());
  }

  // A plain path and one with non-ASCII letters are written as they stand. A path with a blank is
  // quoted. Inside quotes, $ gets two backslashes before it, % is doubled, and each backslash
  // becomes four.
  void exec_quotes_a_path_with_blanks_and_marks() {
    const struct {
      const char* path;
      const char* exec;
    } cases[] = {
        {"/opt/norta/bin/norta", "Exec=/opt/norta/bin/norta\n"},
        {"/home/山田/アプリ/norta", "Exec=/home/山田/アプリ/norta\n"},
        {"/home/a b/norta", "Exec=\"/home/a b/norta\"\n"},
        {"/home/$x/100%/norta", "Exec=\"/home/\\\\$x/100%%/norta\"\n"},
        {"/home/a\\b/norta", "Exec=\"/home/a\\\\\\\\b/norta\"\n"},
    };
    for (const auto& c : cases) {
      const std::string text = norta::gui::autostart::desktop_entry(c.path);
      QVERIFY2(text.find(c.exec) != std::string::npos, text.c_str());
    }
  }

  void a_second_start_hands_over_to_the_first() {
    norta::testing::TempDir data;
    norta::testing::TempDir other;
    // The server name is derived from the data folder's path. A trailing "." gives the same name,
    // and another folder gives a different one.
    const QString name = norta::gui::SingleInstance::server_name(data.path());
    QCOMPARE(norta::gui::SingleInstance::server_name(data.path() / "."), name);
    QVERIFY(norta::gui::SingleInstance::server_name(other.path()) != name);

    norta::gui::SingleInstance first(name);
    // hand_over fails while no instance is listening under the name, so the first start goes on to
    // listen itself.
    QVERIFY(!first.hand_over());  // nobody runs yet
    QVERIFY(first.listen());
    QSignalSpy shown(&first, &norta::gui::SingleInstance::show_requested);
    norta::gui::SingleInstance second(name);
    // A second instance under the same name hands over, and the first receives show_requested.
    QVERIFY(second.hand_over());
    QTRY_COMPARE(shown.count(), 1);
    // Another data folder is another program.
    norta::gui::SingleInstance elsewhere(norta::gui::SingleInstance::server_name(other.path()));
    // An instance for another data folder finds no listener and would run on its own.
    QVERIFY(!elsewhere.hand_over());
  }
};

QTEST_MAIN(DesktopIntegrationTest)
#include "test_desktop_integration.moc"
