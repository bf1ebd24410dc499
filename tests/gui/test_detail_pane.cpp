// The detail pane: what it shows, the link, and the memo that only it stores.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTreeView>
#include <QWheelEvent>
#include <filesystem>

#include "article_list.h"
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

// The row is scrolled into view first so its visualRect lies inside the viewport, and the click
// lands on that rect's centre. QVERIFY here only returns from the helper when it fails.
void click_row(MainWindow& w, qint64 id) {
  const QModelIndex index = row_of(w, id);
  QVERIFY(index.isValid());
  norta::testing::find<QTreeView>(w, "article_list")->scrollTo(index);
  QTest::mouseClick(norta::testing::find<QTreeView>(w, "article_list")->viewport(), Qt::LeftButton,
                    {},
                    norta::testing::find<QTreeView>(w, "article_list")->visualRect(index).center());
}

// Clicking the viewport gives the memo box focus, which the focus-out save depends on. Select-all
// plus Delete clears the old text before the new text is inserted.
void type_memo(MainWindow& w, const QString& text) {
  QTest::mouseClick(norta::testing::find<QPlainTextEdit>(w, "detail_memo")->viewport(),
                    Qt::LeftButton);
  QVERIFY(norta::testing::find<QPlainTextEdit>(w, "detail_memo")->hasFocus());
  norta::testing::find<QPlainTextEdit>(w, "detail_memo")->selectAll();
  QTest::keyClick(norta::testing::find<QPlainTextEdit>(w, "detail_memo"), Qt::Key_Delete);
  norta::testing::find<QPlainTextEdit>(w, "detail_memo")->insertPlainText(text);
}

// A shown and active window, so that clicks move the keyboard focus as they do for the user.
void show_active(MainWindow& w) {
  // Unless the window is active, clicks do not move the keyboard focus, and the memo is never
  // saved on focus loss.
  w.resize(1280, 780);
  w.show();
  QApplication::setActiveWindow(&w);
  QVERIFY(QTest::qWaitForWindowActive(&w));
}

// A drag with the left button, as the window system delivers it to the widget.
void drag(QWidget* widget, QPoint from, QPoint to) {
  // The events go straight to the widget. The mouse moves in two steps, through the midpoint, with
  // the left button held, so the widget sees a real drag before the release.
  auto send = [widget](QEvent::Type type, QPoint at, Qt::MouseButton button,
                       Qt::MouseButtons held) {
    QMouseEvent event(type, QPointF(at), widget->mapToGlobal(QPointF(at)), button, held,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &event);
  };
  send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
  send(QEvent::MouseMove, (from + to) / 2, Qt::NoButton, Qt::LeftButton);
  send(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
  send(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
}

// Turns the wheel at `pos` of `widget`, delivered as the window system delivers it: to the
// window, which hands it to the widget under the pointer.
void turn_wheel(QWidget* widget, QPoint pos, int delta) {
  // The event goes to the window's QWindow, not the widget, so Qt's own dispatch picks the widget
  // under the pointer and passes unaccepted wheels up to its parents. A delta of 120 is one notch,
  // and a negative delta scrolls down.
  QWidget* top = widget->window();
  const QPoint in_window = widget->mapTo(top, pos);
  QWheelEvent event(in_window, top->mapToGlobal(in_window), QPoint(), QPoint(0, delta),
                    Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(top->windowHandle(), &event);
}

// The runs of a document whose background is the pane's hit colour, in order.
QStringList marked(const QTextDocument* document) {
  // Fragments split wherever the character format changes, so each highlighted run comes out as
  // one whole string, in document order.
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
  // 7 is the length of "color: ", and the next 7 characters are taken as a #RRGGBB value. A sheet
  // without "color: " gives an empty string.
  return at < 0 ? QString() : sheet.mid(at + 7, 7);
}

}  // namespace

class DetailPaneTest final : public QObject {
  Q_OBJECT

 private slots:
  void empty_state_before_any_selection() {
    WindowFixture f;
    MainWindow& w = f.open();
    DetailPane& pane = norta::testing::pane_of(w);
    // With nothing selected, current_id holds no value.
    QVERIFY(!pane.current_id());
    QCOMPARE(norta::testing::find<norta::gui::HighlightLabel>(pane, "detail_title")->text(),
             QStringLiteral("（記事を選択してください）"));
    QCOMPARE(norta::testing::find<QLabel>(pane, "detail_status")->text(), QStringLiteral("未読"));
    for (QLabel* label :
         {norta::testing::find<QLabel>(pane, "detail_importance"),
          norta::testing::find<QLabel>(pane, "detail_category"),
          norta::testing::find<QLabel>(pane, "detail_source"),
          norta::testing::find<QLabel>(pane, "detail_date"),
          static_cast<QLabel*>(norta::testing::find<norta::gui::LinkLabel>(pane, "detail_url")),
          norta::testing::find<QLabel>(pane, "detail_hit_reason")}) {
      QVERIFY(label->text().isEmpty());
    }
    for (QPlainTextEdit* box : {norta::testing::find<QPlainTextEdit>(pane, "detail_summary"),
                                norta::testing::find<QPlainTextEdit>(pane, "detail_expected"),
                                norta::testing::find<QPlainTextEdit>(pane, "detail_memo")}) {
      QVERIFY(box->toPlainText().isEmpty());
    }
    QVERIFY(norta::testing::find<QPlainTextEdit>(pane, "detail_summary")->isReadOnly());
    QVERIFY(norta::testing::find<QPlainTextEdit>(pane, "detail_expected")->isReadOnly());
    QVERIFY(!norta::testing::find<QPlainTextEdit>(pane, "detail_memo")->isReadOnly());
    // The pane scrolls only vertically, and its inner widget is resized to fit the width.
    QCOMPARE(norta::testing::find<QScrollArea>(pane, "detail_scroll")->horizontalScrollBarPolicy(),
             Qt::ScrollBarAlwaysOff);
    QVERIFY(norta::testing::find<QScrollArea>(pane, "detail_scroll")->widgetResizable());
  }

  void shows_every_field_as_plain_text() {
    WindowFixture f;
    // The fields hold markup and a script tag, which must show verbatim and never be rendered.
    auto a =
        norta::testing::make_article("https://www.caa.go.jp/notice/1", "<b>太字</b><img src=x>", 3,
                                     "2026-05-15", "<i>消費者庁</i>");
    a.category = "パブリックコメント";
    a.summary = "<script>alert(1)</script>概要";
    a.hit_reason = "監視キーワード「<u>景表法</u>」に合致";
    a.expected_checks = "・社内規程の確認";
    norta::db::upsert_articles(f.store, {a});
    // The memo is written straight to the store for article 1 before the window opens, so the pane
    // must read it from the record.
    norta::db::update_article_memo(f.store, 1, "一行目\n二行目");
    MainWindow& w = f.open();
    norta::testing::find<QTreeView>(w, "article_list")
        ->selectionModel()
        ->select(row_of(w, 1), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    DetailPane& pane = norta::testing::pane_of(w);
    QCOMPARE(norta::testing::find<norta::gui::HighlightLabel>(pane, "detail_title")->text(),
             QStringLiteral("<b>太字</b><img src=x>"));
    QCOMPARE(norta::testing::find<QLabel>(pane, "detail_source")->text(),
             QStringLiteral("<i>消費者庁</i>"));
    QCOMPARE(norta::testing::find<QLabel>(pane, "detail_hit_reason")->text(),
             QStringLiteral("監視キーワード「<u>景表法</u>」に合致"));
    for (QLabel* label :
         {norta::testing::find<QLabel>(pane, "detail_source"),
          norta::testing::find<QLabel>(pane, "detail_hit_reason"),
          static_cast<QLabel*>(norta::testing::find<norta::gui::LinkLabel>(pane, "detail_url")),
          norta::testing::find<QLabel>(pane, "detail_category")}) {
      // All four labels use plain text format, so Qt does not treat the tags as rich text.
      QCOMPARE(label->textFormat(), Qt::PlainText);
    }
    QCOMPARE(norta::testing::find<QLabel>(pane, "detail_category")->text(),
             QStringLiteral("パブリックコメント"));
    QCOMPARE(norta::testing::find<QLabel>(pane, "detail_date")->text(),
             QStringLiteral("2026-05-15"));
    QCOMPARE(norta::testing::find<QPlainTextEdit>(pane, "detail_summary")->toPlainText(),
             QStringLiteral("<script>alert(1)</script>概要"));
    QCOMPARE(norta::testing::find<QPlainTextEdit>(pane, "detail_expected")->toPlainText(),
             QStringLiteral("・社内規程の確認"));
    QCOMPARE(norta::testing::find<QPlainTextEdit>(pane, "detail_memo")->toPlainText(),
             QStringLiteral("一行目\n二行目"));
    // A new article counts as unread.
    QCOMPARE(norta::testing::find<QLabel>(pane, "detail_status")->text(), QStringLiteral("未読"));
  }

  void reason_of_the_rating_stands_under_the_importance() {
    WindowFixture f;
    MainWindow& w = f.open();
    DetailPane& pane = norta::testing::pane_of(w);
    QVERIFY(norta::testing::find<QLabel>(pane, "importance_reason")->isHidden());
    // A reason is shown after 根拠：, exactly as stored, even with tags. std::nullopt gives an empty
    // label that is also hidden.
    const QList<std::pair<std::optional<std::string>, QString>> cases = {
        {"「施行」（タイトル）", "根拠：「施行」（タイトル）"},
        {"該当語なし（標準）", "根拠：該当語なし（標準）"},
        {"パブリックコメント（低にしない）", "根拠：パブリックコメント（低にしない）"},
        {"<b>x</b>", "根拠：<b>x</b>"},
        {std::nullopt, ""},  // stored before reasons were kept
    };
    for (const auto& [reason, shown] : cases) {
      // show_article is fed a bare Article directly, without going through the store or the list.
      norta::db::Article article;
      article.id = 1;
      article.importance_reason = reason;
      pane.show_article(article);
      QCOMPARE(norta::testing::find<QLabel>(pane, "importance_reason")->text(), shown);
      QCOMPARE(norta::testing::find<QLabel>(pane, "importance_reason")->isHidden(),
               shown.isEmpty());
      QCOMPARE(norta::testing::find<QLabel>(pane, "importance_reason")->textFormat(),
               Qt::PlainText);
    }
    pane.show_empty();
    QVERIFY(norta::testing::find<QLabel>(pane, "importance_reason")->text().isEmpty());
    QVERIFY(norta::testing::find<QLabel>(pane, "importance_reason")->isHidden());
  }

  void hit_keywords_are_marked_where_they_occur() {
    WindowFixture f;
    MainWindow& w = f.open();
    DetailPane& pane = norta::testing::pane_of(w);
    norta::db::Article article;
    article.id = 1;
    article.title = "ＮＤＡと<b>秘密保持</b>契約の見直し";
    article.summary = "nda の雛形と NDA の解説。ｺﾝﾌﾟﾗｲｱﾝｽ体制も。";
    // The keywords are separated by 、. The cases show width, case and half-width katakana being
    // folded: ＮＤＡ and nda match NDA, and ｺﾝﾌﾟﾗｲｱﾝｽ matches コンプライアンス. The marked runs keep the
    // text's own characters.
    article.hit_keywords = "NDA、秘密保持、コンプライアンス";
    pane.show_article(article);
    // The texts stay as stored; only the characters' formats change.
    QCOMPARE(norta::testing::find<norta::gui::HighlightLabel>(pane, "detail_title")->text(),
             QStringLiteral("ＮＤＡと<b>秘密保持</b>契約の見直し"));
    QCOMPARE(
        marked(norta::testing::find<norta::gui::HighlightLabel>(pane, "detail_title")->document()),
        (QStringList{QStringLiteral("ＮＤＡ"), QStringLiteral("秘密保持")}));
    QCOMPARE(norta::testing::find<QPlainTextEdit>(pane, "detail_summary")->toPlainText(),
             QStringLiteral("nda の雛形と NDA の解説。ｺﾝﾌﾟﾗｲｱﾝｽ体制も。"));
    QCOMPARE(
        marked(norta::testing::find<QPlainTextEdit>(pane, "detail_summary")->document()),
        (QStringList{QStringLiteral("nda"), QStringLiteral("NDA"), QStringLiteral("ｺﾝﾌﾟﾗｲｱﾝｽ")}));

    // The next article's texts carry no marks of the last one.
    norta::db::Article other;
    other.id = 2;
    other.title = "ＮＤＡの話";
    other.summary = "NDA";
    other.hit_keywords = "";
    // The next article has an empty keyword list, so the highlight formats of the previous one
    // must be cleared, not left in place.
    pane.show_article(other);
    QVERIFY(
        marked(norta::testing::find<norta::gui::HighlightLabel>(pane, "detail_title")->document())
            .isEmpty());
    QVERIFY(
        marked(norta::testing::find<QPlainTextEdit>(pane, "detail_summary")->document()).isEmpty());
    // The empty state clears the marks too.
    pane.show_empty();
    QVERIFY(
        marked(norta::testing::find<norta::gui::HighlightLabel>(pane, "detail_title")->document())
            .isEmpty());
  }

  void importance_stars_words_and_colours() {
    // Importance 3, 2 and 1 give stars with 高, 中 and 低 in red, amber and grey, and std::nullopt
    // counts as 2. Values outside 1 to 3 show stars for their number, then a blank instead of a
    // word, in slate: 0 gives only a space, and 5 gives five stars.
    const QList<std::tuple<std::optional<std::int64_t>, QString, QString>> cases = {
        {3, "★★★ 高", "#DC2626"},           {2, "★★ 中", "#F59E0B"}, {1, "★ 低", "#6B7280"},
        {std::nullopt, "★★ 中", "#F59E0B"}, {0, " ", "#64748B"},     {5, "★★★★★ ", "#64748B"},
    };
    WindowFixture f;
    MainWindow& w = f.open();
    for (const auto& [importance, text, color] : cases) {
      norta::db::Article article;
      article.id = 1;
      article.importance = importance;
      norta::testing::pane_of(w).show_article(article);
      QCOMPARE(norta::testing::find<QLabel>(w, "detail_importance")->text(), text);
      QCOMPARE(style_color(norta::testing::find<QLabel>(w, "detail_importance")), color);
    }
  }

  void long_urls_are_shortened_in_code_points() {
    const QString base = QStringLiteral("https://www.example.go.jp/");  // 26 characters
    // url60 is 26 + 33 + 1 = 60 code points, and its last character takes two UTF-16 units, so it
    // is kept whole. url61 has 61 code points and is cut to its first 57 plus an ellipsis.
    const QString url60 = base + QString(33, QChar(u'a')) + QStringLiteral("𠮷");
    const QString url61 = url60 + QStringLiteral("b");
    QCOMPARE(norta::gui::shorten_url(url60.toStdString()), url60);
    QCOMPARE(norta::gui::shorten_url(url61.toStdString()),
             base + QString(31, QChar(u'a')) + QStringLiteral("…"));
    const QString with_astral = QStringLiteral("https://e.jp/") + QString(43, QChar(u'x')) +
                                QStringLiteral("𠮷𠮷𠮷𠮷𠮷");  // 61 characters, 66 UTF-16 units
    QCOMPARE(norta::gui::shorten_url(with_astral.toStdString()),
             QStringLiteral("https://e.jp/") + QString(43, QChar(u'x')) + QStringLiteral("𠮷…"));

    // The recorder collects the addresses the window asks to open, so nothing reaches a browser.
    norta::testing::UrlRecorder browser;
    WindowFixture f;
    norta::db::upsert_articles(
        f.store, {norta::testing::make_article(url61.toStdString(), "長いURL", 2, "2026-05-01")});
    MainWindow& w = f.open();
    w.show();
    QTest::mouseClick(norta::testing::find<QPushButton>(w, "detail_open"),
                      Qt::LeftButton);  // no record yet: nothing opens
    QVERIFY(browser.opened.isEmpty());
    norta::testing::find<QTreeView>(w, "article_list")
        ->selectionModel()
        ->select(row_of(w, 1), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QCOMPARE(norta::testing::find<norta::gui::LinkLabel>(w, "detail_url")->text(),
             base + QString(31, QChar(u'a')) + QStringLiteral("…"));
    QTest::mouseClick(norta::testing::find<norta::gui::LinkLabel>(w, "detail_url"), Qt::LeftButton);
    QTest::mouseClick(norta::testing::find<QPushButton>(w, "detail_open"), Qt::LeftButton);
    // Both the shortened label and the button open the full, unshortened address.
    QCOMPARE(browser.opened, (QStringList{url61, url61}));
  }

  void long_words_wrap_to_the_pane_width() {
    WindowFixture f;
    // The address is long and the title is 80 W's with no place to break, so both would run wide
    // if the pane allowed it.
    norta::db::upsert_articles(
        f.store, {norta::testing::make_article(
                     "https://www.example.go.jp/press/2026/05/20260515001/index_of_the_notice.html",
                     std::string(80, 'W'), 2, "2026-05-01")});
    MainWindow& w = f.open();
    w.resize(900, 600);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    norta::testing::find<QTreeView>(w, "article_list")
        ->selectionModel()
        ->select(row_of(w, 1), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // The short wait lets the layout settle after the selection before any widths are measured.
    QTest::qWait(150);
    // Only vertical scrolling: the rows never run past the visible width.
    const QWidget* inner = norta::testing::find<QScrollArea>(w, "detail_scroll")->widget();
    QVERIFY(inner->width() <=
            norta::testing::find<QScrollArea>(w, "detail_scroll")->viewport()->width());
    // The title's right edge and the open button's right edge must both stay inside the inner
    // widget's width.
    QVERIFY(
        norta::testing::find<norta::gui::HighlightLabel>(w, "detail_title")->geometry().right() <
        inner->width());
    QVERIFY(
        norta::testing::find<QPushButton>(w, "detail_open")
            ->mapTo(inner, QPoint(norta::testing::find<QPushButton>(w, "detail_open")->width(), 0))
            .x() <= inner->width());
  }

  void memo_is_trimmed_and_stored() {
    // Whitespace is trimmed at both ends, including the ideographic space U+3000, while inner
    // blank lines stay. Text of only whitespace is stored as an empty string rather than left
    // unset, so value_or("?") does not apply.
    const QList<QPair<QString, std::string>> cases = {
        {"  abc\n", "abc"},
        {" \n\t\n", ""},
        {"\u3000一行目\n\n二行目\u3000\n", "一行目\n\n二行目"},
    };
    WindowFixture f;
    norta::testing::seed_twelve(f.store);
    MainWindow& w = f.open();
    norta::testing::find<QTreeView>(w, "article_list")
        ->selectionModel()
        ->select(row_of(w, 2), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    for (const auto& [typed, stored] : cases) {
      norta::testing::find<QPlainTextEdit>(w, "detail_memo")->setPlainText(typed);
      QTest::mouseClick(norta::testing::find<QPushButton>(w, "detail_save"), Qt::LeftButton);
      QCOMPARE(stored_article(f.store, 2).user_memo.value_or("?"), stored);
    }
    // None of the saves raises a prompt.
    QVERIFY(f.prompts.calls.empty());
  }

  void memo_follows_the_focus_from_row_to_row() {
    WindowFixture f;
    norta::testing::seed_twelve(f.store);
    MainWindow& w = f.open();
    show_active(w);
    click_row(w, 1);
    QCOMPARE(norta::testing::shown_in_pane(w), 1);
    type_memo(w, QStringLiteral("下請法の影響を確認"));
    click_row(w, 6);  // the focus leaves the memo box before the next article is shown
    QCOMPARE(norta::testing::shown_in_pane(w), 6);
    // Switching rows saved the typed memo to article 1, and article 6 shows its own empty memo.
    QCOMPARE(stored_article(f.store, 1).user_memo.value_or(""), "下請法の影響を確認");
    QVERIFY(norta::testing::find<QPlainTextEdit>(w, "detail_memo")->toPlainText().isEmpty());
    click_row(w, 1);
    QCOMPARE(norta::testing::find<QPlainTextEdit>(w, "detail_memo")->toPlainText(),
             QStringLiteral("下請法の影響を確認"));

    // An unchanged memo is written again when the focus leaves, renewing updated_at.
    const std::string before = stored_article(f.store, 1).updated_at.value_or("");
    QTest::mouseClick(norta::testing::find<QPlainTextEdit>(w, "detail_memo")->viewport(),
                      Qt::LeftButton);
    QVERIFY(norta::testing::find<QPlainTextEdit>(w, "detail_memo")->hasFocus());
    // The short pause lets the renewed updated_at differ from the one read before.
    QTest::qWait(5);
    // Moving the focus to the list fires the memo's focus-out save, even though the text did not
    // change.
    norta::testing::find<QTreeView>(w, "article_list")->setFocus(Qt::MouseFocusReason);
    QVERIFY(stored_article(f.store, 1).updated_at.value_or("") != before);
    QCOMPARE(stored_article(f.store, 1).user_memo.value_or(""), "下請法の影響を確認");
  }

  void memo_saved_after_a_reload_shows_when_the_row_is_picked_again() {
    WindowFixture f;
    norta::testing::seed_twelve(f.store);
    MainWindow& w = f.open();
    show_active(w);
    click_row(w, 3);
    // After the reload, the memo typed next must still reach article 3 and be shown when the row
    // is picked again.
    w.article_list()->reload();  // the pane keeps its record; the list has new ones
    QCOMPARE(norta::testing::shown_in_pane(w), 3);
    type_memo(w, QStringLiteral("再読込後のメモ"));
    click_row(w, 2);
    QCOMPARE(stored_article(f.store, 3).user_memo.value_or(""), "再読込後のメモ");
    click_row(w, 3);
    QCOMPARE(norta::testing::find<QPlainTextEdit>(w, "detail_memo")->toPlainText(),
             QStringLiteral("再読込後のメモ"));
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
    // With the file moved aside, the next save meets a store without the articles table.
    std::filesystem::rename(db_file, aside);
    click_row(w, 6);
    // QTRY polls until the warning is recorded. Exactly one warning must come.
    QTRY_COMPARE(f.prompts.count(QStringLiteral("warning")), 1);
    QCOMPARE(f.prompts.last(QStringLiteral("warning"))->title,
             QStringLiteral("メモを保存できませんでした"));
    // Article 6 cannot be read without the store: the pane keeps article 1 and its typed text.
    QCOMPARE(norta::testing::shown_in_pane(w), 1);

    // Back on the article, the typed text is still there; once the store is back it is saved.
    click_row(w, 1);
    QCOMPARE(norta::testing::find<QPlainTextEdit>(w, "detail_memo")->toPlainText(),
             QStringLiteral("保存できないメモ"));
    // The empty file opened in its place is deleted before the original is moved back.
    std::filesystem::remove(db_file);
    std::filesystem::rename(aside, db_file);
    QTest::mouseClick(norta::testing::find<QPushButton>(w, "detail_save"), Qt::LeftButton);
    QCOMPARE(stored_article(f.store, 1).user_memo.value_or(""), "保存できないメモ");
    click_row(w, 6);
    click_row(w, 1);
    QCOMPARE(norta::testing::find<QPlainTextEdit>(w, "detail_memo")->toPlainText(),
             QStringLiteral("保存できないメモ"));
    // The later save and the row switches succeed, so the warning count stays at one.
    QCOMPARE(f.prompts.count(QStringLiteral("warning")), 1);
  }

  void the_wheel_over_the_pane_scrolls_the_pane_and_over_the_list_only_the_list() {
    std::vector<norta::db::NewArticle> batch;
    for (int i = 1; i <= 80; ++i) {
      auto a = norta::testing::make_article("https://e.jp/" + std::to_string(i), "記事", 2,
                                            "2026-05-01");
      // Eighty rows and eight-line summaries make both the list and the pane taller than their
      // views.
      a.summary = std::string(40, 'x') + "\n" + std::string(40, 'y') + "\n一\n二\n三\n四\n五\n六";
      batch.push_back(a);
    }
    WindowFixture f(batch);
    MainWindow& w = f.open();
    w.resize(1280, 780);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto* view = norta::testing::find<QTreeView>(w, "article_list");
    view->selectionModel()->select(view->model()->index(0, 0),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QTest::qWait(50);
    QScrollBar* pane_bar =
        norta::testing::find<QScrollArea>(w, "detail_scroll")->verticalScrollBar();
    // The pane needs room for more than three steps, so one notch up or down from either end is
    // measurable.
    QVERIFY(pane_bar->maximum() > 3 * pane_bar->singleStep());
    const int step = pane_bar->singleStep();
    auto* summary = norta::testing::find<QPlainTextEdit>(w, "detail_summary");
    QVERIFY(summary->verticalScrollBar()->maximum() > 0);  // the box could scroll itself
    QVERIFY(!summary->viewport()->visibleRegion().isEmpty());
    auto* memo = norta::testing::find<QPlainTextEdit>(w, "detail_memo");
    QScrollBar* list_bar = view->verticalScrollBar();
    QVERIFY(list_bar->maximum() > 0);

    // Over the summary box: the pane moves one unit and the box not at all.
    turn_wheel(summary->viewport(), QPoint(10, 10), -120);
    QCOMPARE(pane_bar->value(), step);
    QCOMPARE(summary->verticalScrollBar()->value(), 0);
    // Over a label: the pane again.
    QWidget* title = norta::testing::find<norta::gui::HighlightLabel>(w, "detail_title");
    turn_wheel(title, QPoint(2, 2), 120);
    QCOMPARE(pane_bar->value(), 0);
    // Over the memo box at the bottom: the pane, not the box.
    pane_bar->setValue(pane_bar->maximum());
    QVERIFY(!memo->viewport()->visibleRegion().isEmpty());
    turn_wheel(memo->viewport(), QPoint(10, 10), 120);
    // One notch up from the bottom moves the pane exactly one step, and the memo box does not take
    // the wheel.
    QCOMPARE(pane_bar->value(), pane_bar->maximum() - step);
    pane_bar->setValue(step);
    // Over the list: the list scrolls and the pane stays.
    QCOMPARE(list_bar->value(), 0);
    turn_wheel(view->viewport(), QPoint(50, 50), -120);
    QVERIFY(list_bar->value() > 0);
    // The list takes its own wheel and the pane keeps the position it was set to.
    QCOMPARE(pane_bar->value(), step);
  }

  void memo_save_after_delete_does_nothing() {
    // The only article: no next row takes the pane after the delete.
    WindowFixture f({norta::testing::make_article("https://e.jp/1", "一件", 2, "2026-05-01")});
    MainWindow& w = f.open();
    norta::testing::find<QTreeView>(w, "article_list")
        ->selectionModel()
        ->select(row_of(w, 1), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // The fake prompts confirm the delete question with yes.
    f.prompts.yes_no_answers = {true};
    w.article_list()->delete_selected_article();
    QVERIFY(!norta::testing::pane_of(w).current_id());
    norta::testing::find<QPlainTextEdit>(w, "detail_memo")
        ->setPlainText(QStringLiteral("宛先なし"));
    // With no article in the pane, save_memo reports success, stores nothing and warns about
    // nothing.
    QVERIFY(norta::testing::pane_of(w).save_memo());
    QCOMPARE(norta::db::count_articles(f.store).memo_count, 0);
    QVERIFY(f.prompts.count(QStringLiteral("warning")) == 0);
  }

  // Open only for a web address, which alone looks like a link; another article starts at the
  // top; title and whole address can be copied.
  void link_state_scroll_and_copy() {
    // A javascript: address is not a web address, so the second article gets no open button and no
    // link look.
    WindowFixture f(
        {norta::testing::make_article("https://www.caa.go.jp/a", "一件目", 3, "2026-05-02"),
         norta::testing::make_article("javascript:alert(1)", "二件目", 2, "2026-05-01")});
    MainWindow& w = f.open();
    w.resize(900, 600);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto* open = norta::testing::find<QPushButton>(w, "detail_open");
    auto* link = norta::testing::find<norta::gui::LinkLabel>(w, "detail_url");
    QVERIFY(!open->isEnabled());  // nothing picked
    auto pick = [&](qint64 id) {
      norta::testing::find<QTreeView>(w, "article_list")
          ->selectionModel()
          ->select(row_of(w, id), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
      QCoreApplication::processEvents();
    };
    pick(1);
    QVERIFY(open->isEnabled());
    QVERIFY(link->font().underline());
    QCOMPARE(link->cursor().shape(), Qt::PointingHandCursor);
    auto* bar = norta::testing::find<QScrollArea>(w, "detail_scroll")->verticalScrollBar();
    QVERIFY(bar->maximum() > 0);
    // The pane is scrolled to the bottom here, so the next pick can show it starting at the top
    // again.
    bar->setValue(bar->maximum());

    pick(2);
    QCOMPARE(bar->value(), 0);
    QVERIFY(!open->isEnabled());
    QVERIFY(!link->font().underline());
    QCOMPARE(link->cursor().shape(), Qt::ArrowCursor);

    // The copy actions are found as children of the labels by object name. The whole stored
    // address is copied, even one that cannot be opened.
    link->findChild<QAction*>(QStringLiteral("copy_url"))->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("javascript:alert(1)"));
    norta::testing::find<norta::gui::HighlightLabel>(w, "detail_title")
        ->findChild<QAction*>(QStringLiteral("copy_title"))
        ->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("二件目"));
  }

  void part_of_the_title_is_selected_with_the_mouse_and_copied() {
    WindowFixture f({norta::testing::make_article("https://www.caa.go.jp/a", "景品表示法の運用基準",
                                                  3, "2026-05-02")});
    MainWindow& w = f.open();
    show_active(w);
    click_row(w, 1);
    auto* title = norta::testing::find<norta::gui::HighlightLabel>(w, "detail_title");
    QTRY_COMPARE(title->text(), QStringLiteral("景品表示法の運用基準"));
    const int middle = title->fontMetrics().height() / 2;
    // The drag runs from the left edge to the width of the first five characters, so exactly 景品表示法
    // is selected.
    const int five = title->fontMetrics().horizontalAdvance(QStringLiteral("景品表示法"));
    drag(title, QPoint(0, middle), QPoint(five, middle));
    QCOMPARE(title->selected_text(), QStringLiteral("景品表示法"));
    QGuiApplication::clipboard()->clear();
    // Ctrl+C on the title copies only the selected part, not the whole title.
    QTest::keyClick(title, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("景品表示法"));
    // Another article starts without a selection.
    title->setText(QStringLiteral("別の件"));
    QVERIFY(title->selected_text().isEmpty());
  }

  void a_drag_over_the_address_selects_it_and_a_click_still_opens() {
    norta::gui::LinkLabel link(QStringLiteral("https://www.caa.go.jp/a"));
    // A standalone LinkLabel is made selectable. A drag across it selects text without emitting
    // clicked, and a click without movement still emits clicked once.
    link.set_selectable(true);
    link.resize(link.sizeHint());
    link.show();
    QVERIFY(QTest::qWaitForWindowExposed(&link));
    QSignalSpy opened(&link, &norta::gui::LinkLabel::clicked);
    const int middle = link.height() / 2;
    drag(&link, QPoint(1, middle), QPoint(link.width() - 1, middle));
    QCOMPARE(opened.count(), 0);
    QVERIFY(link.hasSelectedText());
    QTest::mouseClick(&link, Qt::LeftButton, {}, QPoint(5, middle));
    QCOMPARE(opened.count(), 1);
    QCOMPARE(link.cursor().shape(), Qt::PointingHandCursor);
  }
};

QTEST_MAIN(DetailPaneTest)
#include "test_detail_pane.moc"
