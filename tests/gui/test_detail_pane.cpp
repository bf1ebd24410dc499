// The detail pane: what it shows, the link, and the memo that only it stores.
#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTreeView>
#include <filesystem>

#include "detail_pane.h"
#include "highlight_label.h"
#include "link_label.h"
#include "main_window.h"
#include "support_articles.h"

using norta::gui::DetailPane;
using norta::gui::MainWindow;
using norta::testing::row_of;
using norta::testing::stored_article;
using norta::testing::WindowFixture;

namespace {

void click_row(MainWindow& w, qint64 id) {
  const QModelIndex index = row_of(w, id);
  QVERIFY(index.isValid());
  w._tree->scrollTo(index);
  QTest::mouseClick(w._tree->viewport(), Qt::LeftButton, {}, w._tree->visualRect(index).center());
}

void type_memo(MainWindow& w, const QString& text) {
  QTest::mouseClick(w._detail->_memo_text->viewport(), Qt::LeftButton);
  QVERIFY(w._detail->_memo_text->hasFocus());
  w._detail->_memo_text->selectAll();
  QTest::keyClick(w._detail->_memo_text, Qt::Key_Delete);
  w._detail->_memo_text->insertPlainText(text);
}

// A shown and active window, so that clicks move the keyboard focus as they do for the user.
void show_active(MainWindow& w) {
  w.resize(1280, 780);
  w.show();
  QApplication::setActiveWindow(&w);
  QVERIFY(QTest::qWaitForWindowActive(&w));
}

// The runs of a document whose background is the pane's hit colour, in order.
QStringList marked(const QTextDocument* document) {
  QStringList out;
  for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      if (fragment.charFormat().background().color() == QColor(QStringLiteral("#FDE68A"))) {
        out << fragment.text();
      }
    }
  }
  return out;
}

QString style_color(const QLabel* label) {
  const QString sheet = label->styleSheet();
  const int at = sheet.indexOf(QStringLiteral("color: "));
  return at < 0 ? QString() : sheet.mid(at + 7, 7);
}

}  // namespace

class DetailPaneTest final : public QObject {
  Q_OBJECT

 private slots:
  void empty_state_before_any_selection() {
    WindowFixture f;
    MainWindow& w = f.open();
    DetailPane& pane = *w._detail;
    QVERIFY(!pane._article);
    QCOMPARE(pane._title_var->text(), QStringLiteral("（記事を選択してください）"));
    QCOMPARE(pane._status_var->text(), QStringLiteral("未読"));
    for (QLabel* label :
         {pane._importance_var, pane._category_var, pane._source_var, pane._date_var,
          static_cast<QLabel*>(pane._url_var), pane._hit_reason_var}) {
      QVERIFY(label->text().isEmpty());
    }
    for (QPlainTextEdit* box : {pane._summary_text, pane._expected_text, pane._memo_text}) {
      QVERIFY(box->toPlainText().isEmpty());
    }
    QVERIFY(pane._summary_text->isReadOnly());
    QVERIFY(pane._expected_text->isReadOnly());
    QVERIFY(!pane._memo_text->isReadOnly());
    QCOMPARE(pane._scroll->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QVERIFY(pane._scroll->widgetResizable());
  }

  void shows_every_field_as_plain_text() {
    WindowFixture f;
    auto a =
        norta::testing::make_article("https://www.caa.go.jp/notice/1", "<b>太字</b><img src=x>", 3,
                                     "2026-05-15", "<i>消費者庁</i>");
    a.category = "パブリックコメント";
    a.summary = "<script>alert(1)</script>概要";
    a.hit_reason = "監視キーワード「<u>景表法</u>」に合致";
    a.expected_checks = "・社内規程の確認";
    norta::db::upsert_articles(f.store, {a});
    norta::db::update_article_memo(f.store, 1, "一行目\n二行目");
    MainWindow& w = f.open();
    w._tree->selectionModel()->select(
        row_of(w, 1), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    DetailPane& pane = *w._detail;
    QCOMPARE(pane._title_var->text(), QStringLiteral("<b>太字</b><img src=x>"));
    QCOMPARE(pane._source_var->text(), QStringLiteral("<i>消費者庁</i>"));
    QCOMPARE(pane._hit_reason_var->text(), QStringLiteral("監視キーワード「<u>景表法</u>」に合致"));
    for (QLabel* label : {pane._source_var, pane._hit_reason_var,
                          static_cast<QLabel*>(pane._url_var), pane._category_var}) {
      QCOMPARE(label->textFormat(), Qt::PlainText);
    }
    QCOMPARE(pane._category_var->text(), QStringLiteral("パブリックコメント"));
    QCOMPARE(pane._date_var->text(), QStringLiteral("2026-05-15"));
    QCOMPARE(pane._summary_text->toPlainText(), QStringLiteral("<script>alert(1)</script>概要"));
    QCOMPARE(pane._expected_text->toPlainText(), QStringLiteral("・社内規程の確認"));
    QCOMPARE(pane._memo_text->toPlainText(), QStringLiteral("一行目\n二行目"));
    QCOMPARE(pane._status_var->text(), QStringLiteral("未読"));
  }

  void reason_of_the_rating_stands_under_the_importance() {
    WindowFixture f;
    MainWindow& w = f.open();
    DetailPane& pane = *w._detail;
    QVERIFY(pane._importance_reason_var->isHidden());
    const QList<std::pair<std::optional<std::string>, QString>> cases = {
        {"「施行」（タイトル）", "根拠：「施行」（タイトル）"},
        {"該当語なし（標準）", "根拠：該当語なし（標準）"},
        {"パブリックコメント（低にしない）", "根拠：パブリックコメント（低にしない）"},
        {"<b>x</b>", "根拠：<b>x</b>"},
        {std::nullopt, ""},  // stored before reasons were kept
    };
    for (const auto& [reason, shown] : cases) {
      auto article = std::make_shared<norta::db::Article>();
      article->id = 1;
      article->importance_reason = reason;
      pane.load_article(article);
      QCOMPARE(pane._importance_reason_var->text(), shown);
      QCOMPARE(pane._importance_reason_var->isHidden(), shown.isEmpty());
      QCOMPARE(pane._importance_reason_var->textFormat(), Qt::PlainText);
    }
    pane._show_empty();
    QVERIFY(pane._importance_reason_var->text().isEmpty());
    QVERIFY(pane._importance_reason_var->isHidden());
  }

  void hit_keywords_are_marked_where_they_occur() {
    WindowFixture f;
    MainWindow& w = f.open();
    DetailPane& pane = *w._detail;
    auto article = std::make_shared<norta::db::Article>();
    article->id = 1;
    article->title = "ＮＤＡと<b>秘密保持</b>契約の見直し";
    article->summary = "nda の雛形と NDA の解説。ｺﾝﾌﾟﾗｲｱﾝｽ体制も。";
    article->hit_keywords = "NDA、秘密保持、コンプライアンス";
    pane.load_article(article);
    // The texts stay as stored; only the characters' formats change.
    QCOMPARE(pane._title_var->text(), QStringLiteral("ＮＤＡと<b>秘密保持</b>契約の見直し"));
    QCOMPARE(marked(pane._title_var->document()),
             (QStringList{QStringLiteral("ＮＤＡ"), QStringLiteral("秘密保持")}));
    QCOMPARE(pane._summary_text->toPlainText(),
             QStringLiteral("nda の雛形と NDA の解説。ｺﾝﾌﾟﾗｲｱﾝｽ体制も。"));
    QCOMPARE(
        marked(pane._summary_text->document()),
        (QStringList{QStringLiteral("nda"), QStringLiteral("NDA"), QStringLiteral("ｺﾝﾌﾟﾗｲｱﾝｽ")}));

    // The next article's texts carry no marks of the last one.
    auto other = std::make_shared<norta::db::Article>();
    other->id = 2;
    other->title = "ＮＤＡの話";
    other->summary = "NDA";
    other->hit_keywords = "";
    pane.load_article(other);
    QVERIFY(marked(pane._title_var->document()).isEmpty());
    QVERIFY(marked(pane._summary_text->document()).isEmpty());
    pane._show_empty();
    QVERIFY(marked(pane._title_var->document()).isEmpty());
  }

  void importance_stars_words_and_colours() {
    const QList<std::tuple<std::optional<std::int64_t>, QString, QString>> cases = {
        {3, "★★★ 高", "#DC2626"},           {2, "★★ 中", "#F59E0B"}, {1, "★ 低", "#6B7280"},
        {std::nullopt, "★★ 中", "#F59E0B"}, {0, " ", "#64748B"},     {5, "★★★★★ ", "#64748B"},
    };
    WindowFixture f;
    MainWindow& w = f.open();
    for (const auto& [importance, text, color] : cases) {
      auto article = std::make_shared<norta::db::Article>();
      article->id = 1;
      article->importance = importance;
      w._detail->load_article(article);
      QCOMPARE(w._detail->_importance_var->text(), text);
      QCOMPARE(style_color(w._detail->_importance_var), color);
    }
  }

  void long_urls_are_shortened_in_code_points() {
    const QString base = QStringLiteral("https://www.example.go.jp/");  // 26 characters
    const QString url60 = base + QString(33, QChar(u'a')) + QStringLiteral("𠮷");
    const QString url61 = url60 + QStringLiteral("b");
    QCOMPARE(norta::gui::shorten_url(url60.toStdString()), url60);
    QCOMPARE(norta::gui::shorten_url(url61.toStdString()),
             base + QString(31, QChar(u'a')) + QStringLiteral("…"));
    const QString with_astral = QStringLiteral("https://e.jp/") + QString(43, QChar(u'x')) +
                                QStringLiteral("𠮷𠮷𠮷𠮷𠮷");  // 61 characters, 66 UTF-16 units
    QCOMPARE(norta::gui::shorten_url(with_astral.toStdString()),
             QStringLiteral("https://e.jp/") + QString(43, QChar(u'x')) + QStringLiteral("𠮷…"));

    norta::testing::UrlRecorder browser;
    WindowFixture f;
    norta::db::upsert_articles(
        f.store, {norta::testing::make_article(url61.toStdString(), "長いURL", 2, "2026-05-01")});
    MainWindow& w = f.open();
    w.show();
    QTest::mouseClick(w._detail->_open_btn, Qt::LeftButton);  // no record yet: nothing opens
    QVERIFY(browser.opened.isEmpty());
    w._tree->selectionModel()->select(
        row_of(w, 1), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QCOMPARE(w._detail->_url_var->text(), base + QString(31, QChar(u'a')) + QStringLiteral("…"));
    QTest::mouseClick(w._detail->_url_var, Qt::LeftButton);
    QTest::mouseClick(w._detail->_open_btn, Qt::LeftButton);
    QCOMPARE(browser.opened, (QStringList{url61, url61}));
  }

  void long_words_wrap_to_the_pane_width() {
    WindowFixture f;
    norta::db::upsert_articles(
        f.store, {norta::testing::make_article(
                     "https://www.example.go.jp/press/2026/05/20260515001/index_of_the_notice.html",
                     std::string(80, 'W'), 2, "2026-05-01")});
    MainWindow& w = f.open();
    w.resize(900, 600);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w._tree->selectionModel()->select(
        row_of(w, 1), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QTest::qWait(150);
    // Only vertical scrolling: the rows never run past the visible width.
    const QWidget* inner = w._detail->_scroll->widget();
    QVERIFY(inner->width() <= w._detail->_scroll->viewport()->width());
    QVERIFY(w._detail->_title_var->geometry().right() < inner->width());
    QVERIFY(w._detail->_open_btn->mapTo(inner, QPoint(w._detail->_open_btn->width(), 0)).x() <=
            inner->width());
  }

  void memo_is_trimmed_and_stored() {
    const QList<QPair<QString, std::string>> cases = {
        {"  abc\n", "abc"},
        {" \n\t\n", ""},
        {"\u3000一行目\n\n二行目\u3000\n", "一行目\n\n二行目"},
    };
    WindowFixture f;
    norta::testing::seed_twelve(f.store);
    MainWindow& w = f.open();
    w._tree->selectionModel()->select(
        row_of(w, 2), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    for (const auto& [typed, stored] : cases) {
      w._detail->_memo_text->setPlainText(typed);
      QTest::mouseClick(w._detail->_save_btn, Qt::LeftButton);
      QCOMPARE(stored_article(f.store, 2).user_memo.value_or("?"), stored);
      QCOMPARE(w._detail->_article->user_memo.value_or("?"), stored);
    }
    QVERIFY(f.prompts.calls.empty());
  }

  void memo_follows_the_focus_from_row_to_row() {
    WindowFixture f;
    norta::testing::seed_twelve(f.store);
    MainWindow& w = f.open();
    show_active(w);
    click_row(w, 1);
    QCOMPARE(w._detail->_article->id, 1);
    type_memo(w, QStringLiteral("下請法の影響を確認"));
    click_row(w, 6);  // the focus leaves the memo box before the next article is shown
    QCOMPARE(w._detail->_article->id, 6);
    QCOMPARE(stored_article(f.store, 1).user_memo.value_or(""), "下請法の影響を確認");
    QVERIFY(w._detail->_memo_text->toPlainText().isEmpty());
    click_row(w, 1);
    QCOMPARE(w._detail->_memo_text->toPlainText(), QStringLiteral("下請法の影響を確認"));

    // An unchanged memo is written again when the focus leaves, renewing updated_at.
    const std::string before = stored_article(f.store, 1).updated_at.value_or("");
    QTest::mouseClick(w._detail->_memo_text->viewport(), Qt::LeftButton);
    QVERIFY(w._detail->_memo_text->hasFocus());
    QTest::qWait(5);
    w._tree->setFocus(Qt::MouseFocusReason);
    QVERIFY(stored_article(f.store, 1).updated_at.value_or("") != before);
    QCOMPARE(stored_article(f.store, 1).user_memo.value_or(""), "下請法の影響を確認");
  }

  void memo_saved_after_a_reload_shows_when_the_row_is_picked_again() {
    WindowFixture f;
    norta::testing::seed_twelve(f.store);
    MainWindow& w = f.open();
    show_active(w);
    click_row(w, 3);
    w._load_articles();  // the pane keeps its record; the list has new ones
    QCOMPARE(w._detail->_article->id, 3);
    type_memo(w, QStringLiteral("再読込後のメモ"));
    click_row(w, 2);
    QCOMPARE(stored_article(f.store, 3).user_memo.value_or(""), "再読込後のメモ");
    click_row(w, 3);
    QCOMPARE(w._detail->_memo_text->toPlainText(), QStringLiteral("再読込後のメモ"));
  }

  void memo_that_cannot_be_stored_is_kept_and_reported() {
    WindowFixture f;
    norta::testing::seed_twelve(f.store);
    MainWindow& w = f.open();
    show_active(w);
    click_row(w, 1);
    type_memo(w, QStringLiteral("保存できないメモ"));

    // The store file goes away; a fresh empty one has no articles table.
    const auto db_file = f.dir.path() / "data" / "norta.db";
    const auto aside = f.dir.path() / "norta.db.aside";
    std::filesystem::rename(db_file, aside);
    click_row(w, 6);
    QTRY_COMPARE(f.prompts.count(QStringLiteral("warning")), 1);
    QCOMPARE(f.prompts.last(QStringLiteral("warning"))->title,
             QStringLiteral("メモを保存できませんでした"));
    QCOMPARE(w._detail->_article->id, 6);

    // Back on the article, the typed text is still there; once the store is back it is saved.
    click_row(w, 1);
    QCOMPARE(w._detail->_memo_text->toPlainText(), QStringLiteral("保存できないメモ"));
    std::filesystem::remove(db_file);
    std::filesystem::rename(aside, db_file);
    QTest::mouseClick(w._detail->_save_btn, Qt::LeftButton);
    QCOMPARE(stored_article(f.store, 1).user_memo.value_or(""), "保存できないメモ");
    click_row(w, 6);
    click_row(w, 1);
    QCOMPARE(w._detail->_memo_text->toPlainText(), QStringLiteral("保存できないメモ"));
    QCOMPARE(f.prompts.count(QStringLiteral("warning")), 1);
  }

  void memo_save_after_delete_does_nothing() {
    WindowFixture f;
    norta::testing::seed_twelve(f.store);
    MainWindow& w = f.open();
    w._tree->selectionModel()->select(
        row_of(w, 4), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    f.prompts.yes_no_answers = {true};
    w._delete_selected_article();
    QVERIFY(!w._detail->_article);
    w._detail->_memo_text->setPlainText(QStringLiteral("宛先なし"));
    QVERIFY(w._detail->_save_memo());
    QCOMPARE(norta::db::count_articles(f.store).memo_count, 0);
    QVERIFY(f.prompts.count(QStringLiteral("warning")) == 0);
  }
};

QTEST_MAIN(DetailPaneTest)
#include "test_detail_pane.moc"
