// Small things a user meets in the window: a disabled menu entry looks disabled, a closed call
// offers no calendar entry, 開く without a browser says so, the run's bar shows its fill, and
// the store gives its room back after a clear.
#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QImage>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QTreeView>
#include <chrono>
#include <filesystem>

#include "data_management_dialog.h"
#include "main_window.h"
#include "main_window_constants.h"
#include "store_compaction.h"
#include "style.h"
#include "support_articles.h"
#include "text/japan_time.h"
#include "window_bars.h"

using norta::gui::MainWindow;
using norta::testing::find;
using norta::testing::row_of;
using norta::testing::WindowFixture;

namespace {

void pick(MainWindow& w, qint64 id) {
  find<QTreeView>(w, "article_list")
      ->selectionModel()
      ->setCurrentIndex(row_of(w, id),
                        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

norta::db::NewArticle call_closing_in(int days) {
  auto a = norta::testing::make_article(
      "https://public-comment.e-gov.go.jp/" + std::to_string(days + 100),
      "意見募集 " + std::to_string(days), 3, "2026-05-01");
  a.source_type = "パブコメ";
  if (days != 0) {
    a.deadline = norta::text::japan_iso(std::chrono::system_clock::now() + std::chrono::days(days));
  }
  return a;
}

// The darkest lightness inside a rectangle of the picture: the ink of the text drawn there.
int darkest(const QImage& image, const QRect& rect) {
  int least = 255;
  for (int y = rect.top(); y <= rect.bottom(); ++y) {
    for (int x = rect.left(); x <= rect.right(); ++x) {
      least = std::min(least, image.pixelColor(x, y).lightness());
    }
  }
  return least;
}

}  // namespace

class WindowDetailsTest final : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { norta::gui::apply_application_style(norta::gui::main_window::COLORS); }

  // Without a deadline the calendar entry is disabled and drawn in a lighter ink than the
  // entries that can be chosen.
  void a_disabled_menu_entry_is_drawn_disabled() {
    WindowFixture f({call_closing_in(0)});
    MainWindow& w = f.open();
    w.resize(1280, 780);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    pick(w, 1);
    auto* menu = find<QMenu>(w, "article_menu");
    find<QTreeView>(w, "article_list")->setFocus();
    QTest::keyClick(find<QTreeView>(w, "article_list"), Qt::Key_F10, Qt::ShiftModifier);
    QTRY_VERIFY(menu->isVisible());
    QAction* calendar = menu->actions().at(7);
    QVERIFY(!calendar->isEnabled());
    const QImage image = menu->grab().toImage();
    const int enabled_ink = darkest(image, menu->actionGeometry(menu->actions().at(1)));
    const int disabled_ink = darkest(image, menu->actionGeometry(calendar));
    QVERIFY2(disabled_ink > enabled_ink + 60,
             qPrintable(QStringLiteral("%1 vs %2").arg(disabled_ink).arg(enabled_ink)));
    menu->close();
  }

  // Open calls offer the calendar entry; a closed call neither in the menu nor in the pane.
  void a_closed_call_offers_no_calendar_entry() {
    WindowFixture f({call_closing_in(10), call_closing_in(-2)});
    MainWindow& w = f.open();
    w.resize(1280, 780);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto* menu = find<QMenu>(w, "article_menu");
    auto* button = find<QPushButton>(w, "detail_calendar");
    for (const auto& [id, open] : {std::pair{1, true}, std::pair{2, false}}) {
      pick(w, id);
      find<QTreeView>(w, "article_list")->setFocus();
      QTest::keyClick(find<QTreeView>(w, "article_list"), Qt::Key_F10, Qt::ShiftModifier);
      QTRY_VERIFY(menu->isVisible());
      QCOMPARE(menu->actions().at(7)->isEnabled(), open);
      menu->close();
      QCOMPARE(button->isVisible(), open);
    }
  }

  // With no browser to start, 開く tells the user and gives the address.
  void open_without_a_browser_says_so() {
    WindowFixture f({call_closing_in(10)});
    MainWindow& w = f.open();
    pick(w, 1);
    // No handler and no desktop services under the offscreen platform: nothing can open.
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    find<QPushButton>(w, "detail_open")->click();
    QCOMPARE(f.prompts.count(QStringLiteral("warning")), 1);
    QCOMPARE(f.prompts.last()->title, QStringLiteral("ブラウザーを開けませんでした"));
    QVERIFY(
        f.prompts.last()->text.endsWith(QStringLiteral("https://public-comment.e-gov.go.jp/110")));

    // A browser that opens says nothing.
    norta::testing::UrlRecorder browser;
    find<QPushButton>(w, "detail_open")->click();
    QCOMPARE(browser.opened.size(), 1);
    QCOMPARE(f.prompts.count(QStringLiteral("warning")), 1);
  }

  // From the start of a run the bar shows something moving, not an empty box, and once sources
  // are done a filled part in another colour than its empty track.
  void the_progress_bar_shows_its_fill() {
    norta::gui::Toolbar bar(new QWidget);
    bar.resize(1280, 48);
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    bar.show_running();
    auto* progress = bar.findChild<QProgressBar*>(QStringLiteral("progress_bar"));
    QVERIFY(progress->isVisible());
    const auto colours_across = [progress] {
      const QImage image = progress->grab().toImage();
      QSet<QRgb> colours;
      for (int x = 2; x < image.width() - 2; ++x)
        colours.insert(image.pixel(x, image.height() / 2));
      return colours.size();
    };
    norta::services::ProgressUpdate first;
    first.bar = 0;
    first.text = "取得中：金融庁（1/12）";
    bar.show_progress(first);
    QVERIFY(colours_across() > 1);  // the busy bar's moving block on its track

    norta::services::ProgressUpdate half;
    half.bar = 50;
    bar.show_progress(half);
    QCOMPARE(progress->value(), 50);
    const QImage image = progress->grab().toImage();
    const QPoint filled(image.width() / 4, image.height() / 2);
    const QPoint empty(image.width() * 3 / 4, image.height() / 2);
    QVERIFY(image.pixelColor(filled) != image.pixelColor(empty));
  }

  // A clear gives the file's room back off the UI thread; new articles still get higher ids.
  void a_clear_compacts_the_store() {
    std::vector<norta::db::NewArticle> batch;
    for (int i = 0; i < 3000; ++i) {
      auto a = norta::testing::make_article("https://example.go.jp/" + std::to_string(i),
                                            "お知らせ " + std::to_string(i), 2, "2026-05-01");
      a.summary = std::string(600, 'x');
      batch.push_back(a);
    }
    WindowFixture f(batch);
    MainWindow& w = f.open();
    const auto file = f.dir.path() / "data" / "norta.db";
    const auto full = std::filesystem::file_size(file);
    w.findChild<QPushButton*>(QStringLiteral("data_management_button"))->click();
    auto* d = w.findChild<norta::gui::DataManagementDialog*>();
    QVERIFY(d);
    auto* compaction = w.findChild<norta::gui::StoreCompaction*>();
    QVERIFY(compaction);
    QSignalSpy done(compaction, &norta::gui::StoreCompaction::finished);
    f.prompts.yes_no_answers = {true};
    d->findChild<QPushButton*>(QStringLiteral("clearButton"))->click();
    QVERIFY(done.wait(10000));
    QCOMPARE(done.at(0).at(0).toBool(), true);
    QVERIFY(std::filesystem::file_size(file) * 4 < full);
    norta::db::upsert_articles(f.store, {norta::testing::make_article("https://example.go.jp/new",
                                                                      "新着", 2, "2026-05-02")});
    QVERIFY(norta::db::fetch_article_ids(f.store, {}).ids.at(0) > 3000);
  }
};

QTEST_MAIN(WindowDetailsTest)
#include "test_window_details.moc"
