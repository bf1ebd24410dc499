// The search box of the filter bar: where it sits, how typing, Esc and Ctrl+F drive the list,
// the count text, and the search words marked in the detail pane.
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>
#include <QTreeView>

#include "highlight_label.h"
#include "main_window.h"
#include "support_articles.h"

using norta::gui::MainWindow;
using norta::testing::find;
using norta::testing::shown_ids;
using norta::testing::WindowFixture;

namespace {

// Four articles; ids follow the order, from 1.
std::vector<norta::db::NewArticle> four_articles() {
  using norta::testing::make_article;
  auto a = make_article("https://a/", "下請法の運用基準の改正", 3, "2026-05-04", "公正取引委員会");
  a.summary = "価格転嫁の協議に応じない下請代金の決定";
  auto b = make_article("https://b/", "ＡＩ事業者ガイドライン", 2, "2026-05-03", "経済産業省");
  b.summary = "生成AIの利用に関する留意事項";
  auto c = make_article("https://c/", "民法の一部を改正する法律", 2, "2026-05-02", "法務省");
  auto d = make_article("https://d/", "印紙税の取扱い", 1, "2026-05-01", "国税庁");
  return {a, b, c, d};
}

QString count_text(const MainWindow& w) {
  return find<QLabel>(w, "count")->text();
}

// Types into the search box and waits for the reload after the pause.
void search_for(MainWindow& w, const QString& text) {
  find<QLineEdit>(w, "search")->setText(text);
  const QString trimmed = text.trimmed();
  const auto applied = [&w, &trimmed] {
    const QString count = find<QLabel>(w, "count")->text();
    return trimmed.isEmpty() ? !count.contains(QStringLiteral("検索："))
                             : count.contains(QStringLiteral("（検索：%1）").arg(trimmed));
  };
  QTRY_VERIFY_WITH_TIMEOUT(applied(), 2000);
}

// The runs of a document with the pane's hit background, in order.
QStringList marked(const QTextDocument* document) {
  QStringList out;
  for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      if (it.fragment().charFormat().background().color() == QColor(QStringLiteral("#FDE68A"))) {
        out << it.fragment().text();
      }
    }
  }
  return out;
}

}  // namespace

class SearchBoxTest final : public QObject {
  Q_OBJECT

 private slots:
  void sits_between_the_publisher_and_the_check_box_and_gives_way_first() {
    WindowFixture f;
    MainWindow& w = f.open();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto* field = find<QLineEdit>(w, "search");
    QCOMPARE(field->placeholderText(), QStringLiteral("タイトル・概要・メモを検索"));
    QVERIFY(field->isClearButtonEnabled());
    QCOMPARE(field->text(), QString());  // nothing is remembered
    auto* bar = find<QFrame>(w, "filter_bar");
    const auto x_in_bar = [bar](QWidget* widget) { return widget->mapTo(bar, QPoint(0, 0)).x(); };
    QVERIFY(x_in_bar(find<QComboBox>(w, "filter_source")) < x_in_bar(field));
    QVERIFY(x_in_bar(field) < x_in_bar(find<QCheckBox>(w, "hide_low")));

    // Narrowing the window takes the box's extra width before any combo box gives way.
    const auto combo_widths = [&w] {
      QList<int> widths;
      for (const char* name :
           {"filter_status", "filter_importance", "filter_source_type", "filter_source"}) {
        widths << find<QComboBox>(w, name)->width();
      }
      return widths;
    };
    const QList<int> full = combo_widths();
    const int wide = field->width();
    QVERIFY2(wide > 150, qPrintable(QString::number(wide)));
    // (The 「募集中のみ」 check box beside 低重要度を隠す takes some 100 px of the bar.)
    w.resize(1180, 700);
    QTRY_COMPARE(w.width(), 1180);
    QCOMPARE(combo_widths(), full);
    QVERIFY2(field->width() < wide && field->width() >= 120,
             qPrintable(QString::number(field->width())));

    // At the minimum window the bar keeps its height and the box its usable width.
    w.resize(900, 600);
    QTRY_COMPARE(w.size(), QSize(900, 600));
    QCOMPARE(bar->height(), 36);
    QCOMPARE(bar->width(), 900);
    QVERIFY2(field->width() >= 120, qPrintable(QString::number(field->width())));
    auto* check = find<QCheckBox>(w, "hide_low");
    QVERIFY(x_in_bar(check) + check->width() <= 900);
  }

  void typing_searches_after_a_pause_and_the_counts_show_it() {
    WindowFixture f(four_articles());
    MainWindow& w = f.open();
    QCOMPARE(shown_ids(w), (QList<qint64>{1, 2, 3, 4}));
    find<QLineEdit>(w, "search")->setText(QStringLiteral("ai"));
    // Not at once: the list waits for the typing to pause.
    QCOMPARE(shown_ids(w), (QList<qint64>{1, 2, 3, 4}));
    QTRY_COMPARE_WITH_TIMEOUT(shown_ids(w), QList<qint64>{2}, 2000);
    QCOMPARE(count_text(w),
             QStringLiteral("表示 1件（検索：ai） / 全4件（未読 1件 / 全未読 4件）"));

    const struct {
      const char* text;
      QList<qint64> ids;
    } cases[] = {
        {"下請法", {1}},               // three characters
        {"請法", {1}},                 // two
        {"税", {4}},                   // one
        {"ＡＩ　留意", {2}},           // full-width letters and space, two words
        {"改正 法務省", {3}},          // the source counts
        {"景品表示法", {1, 2, 3, 4}},  // the hit keywords count
    };
    for (const auto& c : cases) {
      search_for(w, QString::fromUtf8(c.text));
      QCOMPARE(shown_ids(w), c.ids);
    }

    // With nothing found the counts say so, and a "%1" typed stays text.
    search_for(w, QStringLiteral("  %1 \"  "));
    QCOMPARE(shown_ids(w), QList<qint64>{0});  // the empty-state row
    QCOMPARE(count_text(w),
             QStringLiteral("表示 0件（検索：%1 \"） / 全4件 — フィルター条件に一致なし"));
  }

  void search_and_filters_narrow_together() {
    WindowFixture f(four_articles());
    MainWindow& w = f.open();
    search_for(w, QStringLiteral("改正"));
    QCOMPARE(shown_ids(w), (QList<qint64>{1, 3}));
    find<QComboBox>(w, "filter_source")->setCurrentText(QStringLiteral("法務省"));
    QCOMPARE(shown_ids(w), QList<qint64>{3});
    find<QComboBox>(w, "filter_source")->setCurrentText(QStringLiteral("すべて"));
    find<QComboBox>(w, "filter_importance")->setCurrentText(QStringLiteral("高"));
    QCOMPARE(shown_ids(w), QList<qint64>{1});
    find<QComboBox>(w, "filter_importance")->setCurrentText(QStringLiteral("すべて"));
    find<QComboBox>(w, "filter_status")->setCurrentText(QStringLiteral("確認済み"));
    QCOMPARE(shown_ids(w), QList<qint64>{0});
    find<QComboBox>(w, "filter_status")->setCurrentText(QStringLiteral("すべて"));
    search_for(w, QStringLiteral("税"));
    find<QCheckBox>(w, "hide_low")->setChecked(true);
    QCOMPARE(shown_ids(w), QList<qint64>{0});
    QCOMPARE(count_text(w),
             QStringLiteral("表示 0件（検索：税） / 全4件 — フィルター条件に一致なし"));

    // A memo saved later is found by the next search.
    norta::db::update_article_memo(f.store, 2, "取引先へ照会済み");
    find<QCheckBox>(w, "hide_low")->setChecked(false);
    search_for(w, QStringLiteral("照会"));
    QCOMPARE(shown_ids(w), QList<qint64>{2});
  }

  void escape_clears_and_ctrl_f_focuses() {
    WindowFixture f(four_articles());
    MainWindow& w = f.open();
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    auto* field = find<QLineEdit>(w, "search");
    find<QTreeView>(w, "article_list")->setFocus();
    QTest::keyClick(&w, Qt::Key_F, Qt::ControlModifier);
    QTRY_VERIFY(field->hasFocus());
    QTest::keyClicks(field, QStringLiteral("ai"));
    QTRY_COMPARE_WITH_TIMEOUT(shown_ids(w), QList<qint64>{2}, 2000);
    QTest::keyClick(field, Qt::Key_Escape);
    // At once, without the pause.
    QCOMPARE(field->text(), QString());
    QCOMPARE(shown_ids(w), (QList<qint64>{1, 2, 3, 4}));
    QCOMPARE(count_text(w), QStringLiteral("表示 4件 / 全4件（未読 4件 / 全未読 4件）"));
  }

  // Down or Enter in the box goes to the first result, a search still pending included, and the
  // next Down to the second; the window reads the search syntax as the store does.
  void down_or_enter_go_from_the_box_to_the_first_result() {
    for (const Qt::Key key : {Qt::Key_Down, Qt::Key_Return}) {
      WindowFixture f(four_articles());
      MainWindow& w = f.open();
      w.show();
      QVERIFY(QTest::qWaitForWindowActive(&w));
      auto* field = find<QLineEdit>(w, "search");
      auto* view = find<QTreeView>(w, "article_list");
      field->setFocus();
      field->setText(QStringLiteral("\"民法\" OR 下請法"));  // the reload still waits
      QTest::keyClick(field, key);
      QCOMPARE(shown_ids(w), (QList<qint64>{1, 3}));
      QVERIFY(view->hasFocus());
      QCOMPARE(view->currentIndex().row(), 0);
      QVERIFY(view->selectionModel()->isRowSelected(0));
      QCOMPARE(norta::testing::shown_in_pane(w), 1);
      QTest::keyClick(view, Qt::Key_Down);
      QCOMPARE(norta::testing::shown_in_pane(w), 3);

      // Nothing found: the focus stays in the box.
      field->setFocus();
      field->setText(QStringLiteral("存在しない語"));
      QTest::keyClick(field, key);
      QCOMPARE(shown_ids(w), QList<qint64>{0});
      QVERIFY(field->hasFocus());
    }
  }

  void the_pane_marks_the_search_words() {
    WindowFixture f(four_articles());
    MainWindow& w = f.open();
    auto* view = find<QTreeView>(w, "article_list");
    view->selectionModel()->select(norta::testing::row_of(w, 2),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QCOMPARE(norta::testing::shown_in_pane(w), 2);
    const auto* title = find<norta::gui::HighlightLabel>(w, "detail_title")->document();
    const auto* summary = find<QPlainTextEdit>(w, "detail_summary")->document();
    QCOMPARE(marked(title), QStringList());

    // The article shown is marked at once; the width and case of the word do not matter.
    search_for(w, QStringLiteral("ai ガイド"));
    QCOMPARE(marked(title), (QStringList{"ＡＩ", "ガイド"}));
    QCOMPARE(marked(summary), QStringList{"AI"});

    // Another article picked under the same search is marked too.
    search_for(w, QStringLiteral("改正"));
    view->selectionModel()->select(norta::testing::row_of(w, 1),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QCOMPARE(marked(title), QStringList{"改正"});

    // Without a search only the hit keywords stay marked.
    search_for(w, QString());
    QCOMPARE(marked(title), QStringList());
  }
};

QTEST_MAIN(SearchBoxTest)
#include "test_search_box.moc"
