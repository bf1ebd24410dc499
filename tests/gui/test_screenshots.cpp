// Renders the main window with a dozen articles, one selected. With NORTA_SCREENSHOT_DIR set,
// the picture is saved there as screenshot-main.png (the one in docs/ comes from here).
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QSplitter>
#include <QTest>
#include <QTreeView>

#include "detail_pane.h"
#include "highlight_label.h"
#include "main_window.h"
#include "style.h"
#include "support_articles.h"
#include "support_window.h"

using norta::gui::MainWindow;
using norta::testing::WindowFixture;

namespace {

// Sample is one fixed article. importance runs from 3 down to 1, and status is applied after the
// insert.
struct Sample {
  const char* title;
  const char* source;
  const char* category;
  const char* source_type;
  int importance;
  const char* date;
  const char* keywords;
  const char* status;
};

// Twelve samples mix importance, source type and status. The second one becomes id 2, which gets
// the memo and is selected in the main shot.
const Sample SAMPLES[] = {
    {"個人情報の保護に関する法律施行規則の一部を改正する規則（案）に関する意見募集",
     "個人情報保護委員会", "パブリックコメント", "パブコメ", 3, "2026-05-14",
     "個人情報保護法、施行規則", "未読"},
    {"下請代金支払遅延等防止法に関する運用基準の改正について", "公正取引委員会", "報道発表",
     "省庁HTML", 3, "2026-05-13", "下請法、価格転嫁", "未読"},
    {"景品表示法に基づく確約手続に関する運用基準の公表", "消費者庁", "新着情報", "省庁HTML", 3,
     "2026-05-12", "景品表示法", "確認済み"},
    {"電気事業法施行規則等の一部を改正する省令案に対する意見募集", "経済産業省",
     "パブリックコメント", "パブコメ", 3, "2026-05-11", "電気事業法、電気事業法施行規則", "未読"},
    {"フリーランス・事業者間取引適正化等法の執行状況について", "中小企業庁", "お知らせ", "省庁HTML",
     2, "2026-05-12", "フリーランス法", "未読"},
    {"再エネ特措法に基づく事業計画認定の運用見直しについて", "資源エネルギー庁", "お知らせ",
     "省庁HTML", 2, "2026-05-10", "再エネ特措法、事業計画認定、FIT", "保留"},
    {"電子帳簿保存法一問一答の更新について", "国税庁", "お知らせ", "省庁HTML", 2, "2026-05-09",
     "電子帳簿保存法", "未読"},
    {"商業登記規則等の一部を改正する省令の施行について", "法務省", "新着情報", "省庁HTML", 2,
     "2026-05-08", "会社法", "確認済み"},
    {"特定商取引法の通信販売における表示に関するガイドラインの改訂", "消費者庁", "報道発表",
     "省庁HTML", 2, "2026-05-07", "特定商取引法", "未読"},
    {"外国為替及び外国貿易法に基づく報告様式の変更", "経済産業省", "ニュースリリース", "省庁RSS", 2,
     "2026-05-02", "外為法", "対応不要"},
    {"盛土規制法に基づく規制区域の指定状況", "国土交通省", "報道発表", "省庁RSS", 1, "2026-05-06",
     "盛土規制法", "未読"},
    {"印紙税の手引の改訂について", "国税庁", "お知らせ", "省庁HTML", 1, "2026-04-30", "印紙税",
     "対応不要"},
};

// The dozen articles, with statuses, a memo and the time of the last check.
void fill(WindowFixture& f) {
  // All articles go in one batch, and the running n makes each URL distinct, so none merge on
  // upsert.
  std::vector<norta::db::NewArticle> batch;
  int n = 0;
  for (const Sample& s : SAMPLES) {
    auto a = norta::testing::make_article(
        "https://www.example.go.jp/news/2026/05/" + std::to_string(++n) + "/index.html", s.title,
        s.importance, s.date, s.source, s.source_type);
    a.category = s.category;
    a.hit_keywords = s.keywords;
    a.hit_reason = std::string("監視キーワード「") + s.keywords + "」に合致";
    a.summary = std::string(s.title) +
                "が公表されました。施行時期と対象範囲、事業者に求められる対応が示されています。"
                "詳細は公式サイトの資料をご確認ください。";
    a.expected_checks = norta::db::EXPECTED_CHECKS_DEFAULT;
    batch.push_back(a);
  }
  // The status loop resets n and updates ids 1 to 12 in array order, relying on the empty store
  // numbering the batch in that order.
  norta::db::upsert_articles(f.store, batch);
  n = 0;
  for (const Sample& s : SAMPLES) norta::db::update_article_status(f.store, ++n, s.status);
  norta::db::update_article_memo(f.store, 2, "購買部と価格協議の記録方法を確認する（5/20まで）");
  norta::db::set_app_state(f.store, "last_checked", "2026-05-15 09:30");
}

// Saves the window's picture under this name when NORTA_SCREENSHOT_DIR is set.
void save_shot(const QImage& shot, const char* name) {
  // Without the variable nothing is written, so the slots run as ordinary checks.
  const QString out = qEnvironmentVariable("NORTA_SCREENSHOT_DIR");
  if (out.isEmpty()) return;
  // mkpath creates nested folders and also succeeds when the folder already exists.
  QVERIFY(QDir().mkpath(out));
  QVERIFY(shot.save(QDir(out).filePath(QString::fromLatin1(name))));
}

}  // namespace

class ScreenshotTest final : public QObject {
  Q_OBJECT

 private slots:
  // Drawn as the program draws itself.
  void initTestCase() { norta::gui::apply_application_style(norta::gui::main_window::COLORS); }

  void main_window_with_a_dozen_articles() {
    WindowFixture f;
    fill(f);
    MainWindow& w = f.open();
    w.resize(1280, 780);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // Both QTRY waits let the divider settle and the idle status replace the start text, so the
    // shot catches neither mid-change.
    QTRY_COMPARE(norta::testing::find<QSplitter>(w, "split")->sizes().value(0), 870);
    QTRY_COMPARE(norta::testing::find<QLabel>(w, "fetch_status")->text(),
                 QStringLiteral("最終確認：2026-05-15 09:30"));
    // Id 2 is SAMPLES[1]. Selecting the row and making it current both highlights it and fills the
    // detail pane.
    const QModelIndex second = norta::testing::row_of(w, 2);
    norta::testing::find<QTreeView>(w, "article_list")
        ->selectionModel()
        ->select(second, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    norta::testing::find<QTreeView>(w, "article_list")->setCurrentIndex(second);
    QCOMPARE(norta::testing::find<norta::gui::HighlightLabel>(w, "detail_title")->text(),
             QString::fromUtf8(SAMPLES[1].title));
    // The short wait lets pending repaints finish before the grab.
    QTest::qWait(50);

    const QImage shot = w.grab().toImage();
    // The grab is taken at the device pixel ratio, so on a 2× screen it is 2560 × 1560.
    QCOMPARE(shot.size(), w.size() * w.devicePixelRatio());
    // The header bar is drawn in its colour.
    QCOMPARE(QColor(shot.pixel(shot.width() / 2, 3)), QColor("#1E2D4A"));
    save_shot(shot, "screenshot-main.png");
  }

  // A filter that matches nothing, and a search with alternatives, at both common sizes.
  void no_match_and_search_at_both_sizes() {
    const struct {
      QSize size;
      const char* no_match;
      const char* search;
    } sizes[] = {
        {{1280, 780}, "screenshot-no-match-1280x780.png", "screenshot-search-1280x780.png"},
        {{1920, 1080}, "screenshot-no-match-1920x1080.png", "screenshot-search-1920x1080.png"},
    };
    for (const auto& c : sizes) {
      WindowFixture f;
      fill(f);
      MainWindow& w = f.open();
      w.resize(c.size);
      w.show();
      QVERIFY(QTest::qWaitForWindowExposed(&w));
      // Only the sixth sample is 保留, and its importance is 2, so no row passes 保留 plus 高 and the
      // empty text shows.
      norta::testing::find<QComboBox>(w, "filter_status")->setCurrentText(QStringLiteral("保留"));
      norta::testing::find<QComboBox>(w, "filter_importance")->setCurrentText(QStringLiteral("高"));
      QVERIFY(norta::testing::find<QLabel>(w, "empty_text")->isVisible());
      QTest::qWait(50);
      save_shot(w.grab().toImage(), c.no_match);

      QTest::mouseClick(norta::testing::find<QPushButton>(w, "clear_filters"), Qt::LeftButton);
      auto* search = norta::testing::find<QLineEdit>(w, "search");
      search->setFocus();
      // 運用基準 matches ids 2 and 3, and 電子帳簿 matches id 7. -確約 drops id 3, which leaves two.
      search->setText(QStringLiteral("運用基準 OR 電子帳簿 -確約"));
      // Down applies the pending search at once, so the count is read without waiting for the
      // typing pause.
      QTest::keyClick(search, Qt::Key_Down);
      QCOMPARE(norta::testing::shown_ids(w).size(), 2);
      QTest::qWait(50);
      save_shot(w.grab().toImage(), c.search);
    }
  }
};

QTEST_MAIN(ScreenshotTest)
#include "test_screenshots.moc"
