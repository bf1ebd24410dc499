// The toolbar opens each dialog without waiting for it; clearing the articles resets the header.
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "article_list.h"
#include "data_management_dialog.h"
#include "help_dialog.h"
#include "keyword_editor.h"
#include "main_window.h"
#include "source_settings_dialog.h"
#include "support_window.h"

using norta::gui::MainWindow;
using norta::testing::make_article;
using norta::testing::WindowFixture;

// Presses each toolbar button of a main window built on a temporary store and checks that the
// matching dialog appears, that clearing the data resets the header and list, and that an
// unreadable store yields an error box.
class MainWindowDialogsTest final : public QObject {
  Q_OBJECT

  template <typename Dialog>
  static Dialog* press_and_find(MainWindow& w, const char* button) {
    // Returns null when no button has this object name, so a renamed button fails the test's check
    // instead of crashing.
    auto* b = w.findChild<QPushButton*>(QString::fromLatin1(button));
    if (!b) return nullptr;
    b->click();  // returns at once: the dialog is shown, not run
    // Finds the first child of this dialog type, so the lookup relies on each button opening a
    // different type.
    return w.findChild<Dialog*>();
  }

 private slots:
  void each_button_opens_its_dialog() {
    WindowFixture f;
    MainWindow& w = f.open();
    auto* k = press_and_find<norta::gui::KeywordEditorDialog>(w, "keyword_button");
    // Only the keyword editor is checked for modality; the other dialogs need only be visible.
    QVERIFY(k && k->isVisible() && k->isModal());
    k->close();
    auto* s = press_and_find<norta::gui::SourceSettingsDialog>(w, "source_settings_button");
    QVERIFY(s && s->isVisible());
    s->close();
    auto* d = press_and_find<norta::gui::DataManagementDialog>(w, "data_management_button");
    QVERIFY(d && d->isVisible());
    d->close();
    auto* h = press_and_find<norta::gui::HelpDialog>(w, "help_button");
    QVERIFY(h && h->isVisible());
    h->close();
    QVERIFY(f.prompts.calls.empty());
  }

  // The header's last-check text is seeded before the window opens, and the one queued yes answers
  // the clear dialog's question; afterwards the header shows no check and the list and count are
  // empty.
  void clearing_resets_the_header_and_reloads_the_list() {
    WindowFixture f(
        {make_article("https://www.caa.go.jp/a", "景品表示法の運用基準", 3, "2026-05-01"),
         make_article("https://www.caa.go.jp/b", "特定商取引法の通知", 2, "2026-05-02")});
    norta::db::set_app_state(f.store, "last_checked", "2026-05-15 09:30");
    MainWindow& w = f.open();
    QCOMPARE(w.article_list()->shown_count(), std::size_t{2});
    auto* d = press_and_find<norta::gui::DataManagementDialog>(w, "data_management_button");
    QVERIFY(d);
    f.prompts.yes_no_answers = {true};
    auto* clear = d->findChild<QPushButton*>(QStringLiteral("clearButton"));
    QVERIFY(clear);
    clear->click();
    QCOMPARE(norta::testing::find<QLabel>(w, "last_check")->text(),
             QStringLiteral("最終確認：未確認"));
    QVERIFY(w.article_list()->shown_count() == 0);
    QVERIFY(norta::testing::find<QLabel>(w, "count")
                ->text()
                .startsWith(QStringLiteral("表示 0件 / 全0件")));
  }

  // With a folder where the database file was, the keyword editor cannot load, so no dialog is
  // created and exactly one error box is shown.
  void a_store_that_cannot_be_read_gives_a_box_not_a_crash() {
    WindowFixture f;
    MainWindow& w = f.open();
    // The database file is replaced by a folder: every later connection fails.
    std::filesystem::remove(f.dir.path() / "data" / "norta.db");
    std::filesystem::create_directories(f.dir.path() / "data" / "norta.db");
    QVERIFY(press_and_find<norta::gui::KeywordEditorDialog>(w, "keyword_button") == nullptr);
    QCOMPARE(f.prompts.count(QStringLiteral("error")), 1);
  }
};

QTEST_MAIN(MainWindowDialogsTest)
#include "test_main_window_dialogs.moc"
