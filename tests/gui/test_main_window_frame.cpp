// The window frame: texts, sizes, the divider, the filter bar's choices and the icon.
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSplitter>
#include <QTest>
#include <QTreeView>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "article_list.h"
#include "link_label.h"
#include "main_window.h"
#include "support_window.h"
#include "url_opener.h"

using norta::gui::MainWindow;
using norta::testing::WindowFixture;

// Each slot builds its own WindowFixture, so every case starts from a fresh store and a fresh
// window. f.open() hands back the window the fixture holds, and f.prompts keeps the boxes the
// window asked for, which the slots count by kind.
class MainWindowFrameTest final : public QObject {
  Q_OBJECT

 private slots:
  void texts_on_a_new_store() {
    WindowFixture f;
    MainWindow& w = f.open();
    QCOMPARE(w.windowTitle(), QStringLiteral("Quorvix ノルタ"));
    QCOMPARE(norta::testing::find<QLabel>(w, "last_check")->text(),
             QStringLiteral("最終確認：未確認"));
    QCOMPARE(norta::testing::find<QLabel>(w, "fetch_status")->text(), QStringLiteral("待機中"));
    QCOMPARE(norta::testing::find<QLabel>(w, "count")->text(),
             QStringLiteral("表示 0件 / 全0件 — 更新確認を押してください"));
    QCOMPARE(norta::testing::find<QPushButton>(w, "update_button")->text(),
             QStringLiteral("  更新確認  "));
    // The idle text replaces the start text about 100 ms after construction.
    QTRY_COMPARE_WITH_TIMEOUT(norta::testing::find<QLabel>(w, "fetch_status")->text(),
                              QStringLiteral("最終確認：未確認"), 2000);
    // Opening a window on a new store asks for no box of any kind.
    QVERIFY(f.prompts.calls.empty());
  }

  // The start-up check: a sound store gives no box; a file damaged in the middle, or one that is no
  // database at all, is kept under a new name beside the new store, and the box says where.
  void damaged_store_is_set_aside_once_the_window_is_up() {
    // 1500 rows with 300-character titles make the file large, so the middle of the file, where
    // the damaged case writes, lies well past its start.
    std::vector<norta::db::NewArticle> rows;
    for (int i = 0; i < 1500; ++i) {
      rows.push_back(norta::testing::make_article("https://example.go.jp/" + std::to_string(i),
                                                  std::string(300, 'x'), 2, "2026-05-15"));
    }
    // There are two passes. With false, a store first shown to be sound is damaged in the middle.
    // With true, the file is replaced by 4096 filler bytes and holds no database at all.
    for (const bool no_database : {false, true}) {
      WindowFixture f(rows);
      const auto path = norta::db::get_db_path(f.store);
      if (no_database) {
        // trunc drops every seeded byte, so the file holds only the filler.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << std::string(4096, 'n');
      } else {
        // The untouched store is checked first: store_checked arrives with no box and all 1500
        // rows shown, so the warning further on comes from the damage and not from the seed.
        MainWindow& sound = f.open();
        QSignalSpy sound_checked(&sound, &MainWindow::store_checked);
        sound.check_store();
        QVERIFY(sound_checked.wait(10000));
        QVERIFY(f.prompts.calls.empty());
        QCOMPARE(sound.article_list()->shown_count(), 1500);
        // reset() destroys the window before the bytes are written, so the overwrite happens while
        // no window is using the store.
        f.window.reset();
        // Opening with in|out keeps the rest of the file; an ofstream opened for output alone
        // would truncate it.
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        // The write starts at half the file size. For a 2,000,000-byte file that is byte
        // 1,000,000, and 8192 'Z' bytes replace what was there.
        file.seekp(static_cast<std::streamoff>(std::filesystem::file_size(path) / 2));
        file << std::string(8192, 'Z');
      }
      MainWindow& w = f.open();
      QSignalSpy checked(&w, &MainWindow::store_checked);
      w.check_store();
      // store_checked may already have fired inside check_store, so the spy's count is read first;
      // wait() only sees later emissions.
      QVERIFY(checked.count() == 1 || checked.wait(10000));
      QCOMPARE(f.prompts.count(QStringLiteral("warning")), 1);
      const auto* box = f.prompts.last(QStringLiteral("warning"));
      QCOMPARE(box->title, QStringLiteral("データベースの点検"));
      std::vector<std::filesystem::path> kept;
      // This scans the store's folder for names that begin with the set-aside prefix;
      // rfind(prefix, 0) == 0 is a starts-with test.
      for (const auto& entry : std::filesystem::directory_iterator(path.parent_path())) {
        if (entry.path().filename().string().rfind("norta.db.damaged-", 0) == 0) {
          kept.push_back(entry.path());
        }
      }
      // Exactly one copy is kept, and the box text must contain its full path so the user can find
      // it.
      QCOMPARE(kept.size(), std::size_t{1});
      QVERIFY2(box->text.contains(QString::fromStdU16String(kept[0].u16string())),
               qPrintable(box->text));
      // After the set-aside, both the list and the store are empty: a new store took the damaged
      // one's place.
      QCOMPARE(w.article_list()->shown_count(), 0);
      QCOMPARE(norta::db::count_articles(f.store).total, 0);
    }
  }

  // A stored last_checked value appears verbatim in the header at once, and in the status label
  // after the idle switch.
  void header_reads_the_stored_time() {
    WindowFixture f;
    norta::db::set_app_state(f.store, "last_checked", "2026-05-15 09:30");
    MainWindow& w = f.open();
    QCOMPARE(norta::testing::find<QLabel>(w, "last_check")->text(),
             QStringLiteral("最終確認：2026-05-15 09:30"));
    QTRY_COMPARE_WITH_TIMEOUT(norta::testing::find<QLabel>(w, "fetch_status")->text(),
                              QStringLiteral("最終確認：2026-05-15 09:30"), 2000);
  }

  // restore_idle_status leaves the two failure texts as they are, but replaces a success text with
  // the last-check text. That text reads as not yet checked here because the store holds no time.
  void idle_status_keeps_a_failure_outcome() {
    WindowFixture f;
    MainWindow& w = f.open();
    for (const QString& outcome :
         {QStringLiteral("取得失敗"), QStringLiteral("一部失敗：8ソース成功 / 1ソース失敗")}) {
      norta::testing::find<QLabel>(w, "fetch_status")->setText(outcome);
      w.restore_idle_status();
      QCOMPARE(norta::testing::find<QLabel>(w, "fetch_status")->text(), outcome);
    }
    norta::testing::find<QLabel>(w, "fetch_status")->setText(QStringLiteral("取得完了：新規3件"));
    w.restore_idle_status();
    QCOMPARE(norta::testing::find<QLabel>(w, "fetch_status")->text(),
             QStringLiteral("最終確認：未確認"));
  }

  // 870 matches 68 % of the 1280 px window (870.4) without the fraction. QTRY waits because the
  // divider is placed only after the window is shown.
  void divider_settles_at_68_percent() {
    WindowFixture f;
    MainWindow& w = f.open();
    w.resize(1280, 780);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTRY_COMPARE_WITH_TIMEOUT(norta::testing::find<QSplitter>(w, "split")->sizes().value(0), 870,
                              2000);
    // The weights share later growth 68 : 32.
    QCOMPARE(
        norta::testing::find<QSplitter>(w, "split")->widget(0)->sizePolicy().horizontalStretch(),
        68);
    QCOMPARE(
        norta::testing::find<QSplitter>(w, "split")->widget(1)->sizePolicy().horizontalStretch(),
        32);
  }

  void bars_keep_their_heights_at_the_minimum_size() {
    WindowFixture f;
    MainWindow& w = f.open();
    // The minimum is 900 × 600, and the window is then resized to exactly that.
    QCOMPARE(w.minimumSize(), QSize(900, 600));
    w.resize(900, 600);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // The short wait lets deferred layout passes run before any size is read.
    QTest::qWait(150);
    // Nothing in the layout may force the window wider or taller than its minimum.
    QCOMPARE(w.size(), QSize(900, 600));
    // Header and filter bar keep fixed heights, and all four bars span the full width, leaving the
    // list more than 100 px.
    QCOMPARE(norta::testing::find<QFrame>(w, "header")->height(), 56);
    QCOMPARE(norta::testing::find<QFrame>(w, "filter_bar")->height(), 36);
    for (QWidget* bar :
         {norta::testing::find<QFrame>(w, "header"), norta::testing::find<QFrame>(w, "toolbar"),
          norta::testing::find<QFrame>(w, "filter_bar"),
          norta::testing::find<QFrame>(w, "footer")}) {
      QCOMPARE(bar->width(), 900);
    }
    QVERIFY(norta::testing::find<QTreeView>(w, "article_list")->height() > 100);
  }

  // Each filter combo must refuse typed text, list its fixed choices in order and start on the
  // all-choice. The source combo lists only that choice on an empty store.
  void filter_choices_accept_no_typed_text() {
    WindowFixture f;
    MainWindow& w = f.open();
    w.show();
    const QList<QPair<QComboBox*, QStringList>> combos = {
        {norta::testing::find<QComboBox>(w, "filter_status"),
         {"すべて", "未読", "確認済み", "保留", "対応不要"}},
        {norta::testing::find<QComboBox>(w, "filter_importance"), {"すべて", "高", "中", "低"}},
        {norta::testing::find<QComboBox>(w, "filter_source_type"),
         {"すべて", "パブコメ", "省庁RSS", "省庁HTML", "その他"}},
        {norta::testing::find<QComboBox>(w, "filter_source"), {"すべて"}},
    };
    for (const auto& [combo, choices] : combos) {
      QVERIFY(!combo->isEditable());
      QVERIFY(combo->lineEdit() == nullptr);
      QStringList items;
      for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
      QCOMPARE(items, choices);
      QCOMPARE(combo->currentText(), QStringLiteral("すべて"));
      // Keys typed into a non-editable combo can only move the choice to a matching item. So the
      // count stays the same and the current text stays one of the listed choices.
      QTest::keyClicks(combo, QStringLiteral("xyz"));
      QCOMPARE(combo->count(), choices.size());
      QVERIFY(choices.contains(combo->currentText()));
    }
  }

  void series_link_opens_the_series_page() {
    norta::testing::UrlRecorder browser;
    WindowFixture f;
    MainWindow& w = f.open();
    w.show();
    // browser records the URLs the window asked to open.
    auto* link = w.findChild<norta::gui::LinkLabel*>(QStringLiteral("series_link"));
    QVERIFY(link != nullptr);
    QCOMPARE(link->text(), QStringLiteral("▶ ") + QString::fromUtf8(MainWindow::BRAND_NAME) +
                               QStringLiteral("トップページを見る"));
    // A right click opens nothing; only a left click opens the series page, and it opens it
    // exactly once.
    QTest::mouseClick(link, Qt::RightButton);
    QVERIFY(browser.opened.isEmpty());
    QTest::mouseClick(link, Qt::LeftButton);
    QCOMPARE(browser.opened, QStringList{QString::fromUtf8(MainWindow::QUORVIX_SERIES_URL)});
  }

  // Each block has its own fixture and folder. A valid ICO written to assets gives the window an
  // icon. A text file under the same name does not take the place of the built-in icon.
  void embedded_icon_first_and_a_bad_copy_beside_is_ignored() {
    {
      WindowFixture f;
      std::filesystem::create_directories(f.dir.path() / "assets");
      QImage image(32, 32, QImage::Format_ARGB32);
      image.fill(QColor("#1E2D4A"));
      const QString path =
          QString::fromStdString((f.dir.path() / "assets" / "Quorvix_Norta.ico").string());
      // QSKIP ends the whole slot, so on a system with no ICO writer the bad-file block is skipped
      // too.
      if (!QImageWriter::supportedImageFormats().contains("ico")) QSKIP("no ICO writer here");
      QVERIFY(image.save(path, "ICO"));
      MainWindow& w = f.open();
      QVERIFY(!w.windowIcon().isNull());
    }
    {
      WindowFixture f;
      std::filesystem::create_directories(f.dir.path() / "assets");
      QFile bad(QString::fromStdString((f.dir.path() / "assets" / "Quorvix_Norta.ico").string()));
      QVERIFY(bad.open(QIODevice::WriteOnly));
      bad.write("not an icon");
      bad.close();
      MainWindow& w = f.open();
      // The copy built into the program is offered first and carries every size up to 256 px.
      QVERIFY(!w.windowIcon().pixmap(QSize(32, 32)).isNull());
      QVERIFY(w.windowIcon().availableSizes().contains(QSize(256, 256)));
    }
  }

  // is_openable_url accepts http and https in any letter case, even with a space later in the URL.
  // It rejects look-alike schemes, other schemes, empty or blank text, a leading space and a host
  // with no scheme.
  void only_http_and_https_are_opened() {
    const QList<QPair<QString, bool>> cases = {
        {"https://www.caa.go.jp/notice/", true},
        {"HTTP://WWW.MOJ.GO.JP/", true},
        {"Https://example.jp/a b", true},
        {"httpx://example.jp/", false},
        {"http-evil:payload", false},
        {"javascript:alert(1)", false},
        {"file:///C:/Windows/system32/calc.exe", false},
        {"mailto:legal@example.jp", false},
        {"", false},
        {"   ", false},
        {" https://example.jp/", false},
        {"www.example.jp", false},
    };
    for (const auto& [url, openable] : cases) {
      // QFAIL names the URL, because comparing two bools would not say which case failed.
      if (norta::gui::is_openable_url(url) != openable) {
        QFAIL(qPrintable(QStringLiteral("unexpected verdict for \"%1\"").arg(url)));
      }
    }
    // open_url passes only the openable URL on, so the recorder holds just that one.
    norta::testing::UrlRecorder browser;
    norta::gui::open_url(QStringLiteral("httpx://example.jp/"));
    norta::gui::open_url(QStringLiteral("https://www.ppc.go.jp/"));
    QCOMPARE(browser.opened, QStringList{QStringLiteral("https://www.ppc.go.jp/")});
  }
};

// QTEST_MAIN builds the application and runs each private slot in order; the .moc include is
// needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(MainWindowFrameTest)
#include "test_main_window_frame.moc"
