// 元に戻す: the last status change or delete comes back whole, by Ctrl+Z or the status line's
// link, until an update run, a clear or closing the window ends the chance.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeView>
#include <algorithm>

#include "article_list.h"
#include "data_management_dialog.h"
#include "main_window.h"
#include "support_articles.h"

using norta::gui::MainWindow;
using norta::testing::find;
using norta::testing::row_of;
using norta::testing::shown_ids;
using norta::testing::stored_article;
using norta::testing::WindowFixture;

namespace {

QTreeView* list_of(const MainWindow& w) {
  return find<QTreeView>(w, "article_list");
}

void select_ids(MainWindow& w, const QList<qint64>& ids) {
  QItemSelectionModel* selection = list_of(w)->selectionModel();
  selection->clearSelection();
  for (const qint64 id : ids) {
    selection->setCurrentIndex(row_of(w, id),
                               QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
}

void show_focused(MainWindow& w) {
  w.resize(1280, 780);
  w.show();
  QVERIFY(QTest::qWaitForWindowActive(&w));
  list_of(w)->setFocus();
}

QWidget* undo_link(const MainWindow& w) {
  return find<QWidget>(w, "undo_link");
}

std::vector<norta::db::NewArticle> many_articles(int count) {
  std::vector<norta::db::NewArticle> batch;
  for (int i = 1; i <= count; ++i) {
    batch.push_back(norta::testing::make_article("https://example.go.jp/n/" + std::to_string(i),
                                                 "お知らせ " + std::to_string(i), 2, "2026-05-01"));
  }
  return batch;
}

}  // namespace

class UndoTest final : public QObject {
  Q_OBJECT

 private slots:
  // A status change on many rows, each with its own status before, comes back by the key; the
  // time stamps come back too, and a second Ctrl+Z does nothing more.
  void ctrl_z_undoes_a_status_change_on_every_row() {
    WindowFixture f;
    norta::testing::seed_twelve(f.store);
    MainWindow& w = f.open();
    show_focused(w);
    const auto before_1 = stored_article(f.store, 1);
    const auto before_2 = stored_article(f.store, 2);
    select_ids(w, {1, 2, 4, 5});
    QTest::keyClick(list_of(w), Qt::Key_3);  // 保留
    QCOMPARE(stored_article(f.store, 1).status.value_or(""), "保留");
    QVERIFY(undo_link(w)->isVisible());
    QCOMPARE(find<QLabel>(w, "fetch_status")->text(), QStringLiteral("4件を「保留」にしました"));

    QTest::keyClick(&w, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(stored_article(f.store, 1).status, before_1.status);
    QCOMPARE(stored_article(f.store, 1).updated_at, before_1.updated_at);
    QCOMPARE(stored_article(f.store, 2).status, before_2.status);
    QCOMPARE(stored_article(f.store, 4).status.value_or(""), "保留");
    QCOMPARE(stored_article(f.store, 5).status.value_or(""), "対応不要");
    QVERIFY(!undo_link(w)->isVisible());
    QVERIFY(find<QLabel>(w, "count")->text().contains(QStringLiteral("全未読 7件")));

    QTest::keyClick(&w, Qt::Key_Z, Qt::ControlModifier);  // nothing left to undo
    QCOMPARE(stored_article(f.store, 4).status.value_or(""), "保留");
    QVERIFY(f.prompts.calls.empty());
  }

  // A deleted call comes back by the link with its memo, its deadline and its
  // place in the search, and its address is no longer kept from the next run.
  void the_link_undoes_a_delete_with_memo_deadline_and_search() {
    auto batch = many_articles(3);
    batch[0].deadline = "2099-12-25T23:59:00";
    batch[0].source_type = "パブコメ";
    WindowFixture f(batch);
    norta::db::update_article_memo(f.store, 1, "法務部で検討中");
    const auto before = stored_article(f.store, 1);
    MainWindow& w = f.open();
    show_focused(w);
    select_ids(w, {1, 3});
    f.prompts.yes_no_answers = {true};
    QTest::keyClick(list_of(w), Qt::Key_Delete);
    QCOMPARE(shown_ids(w), (QList<qint64>{2}));
    QCOMPARE(norta::db::count_deleted_urls(f.store), 2);
    QCOMPARE(find<QLabel>(w, "fetch_status")->text(), QStringLiteral("2件を削除しました"));

    QTest::mouseClick(undo_link(w), Qt::LeftButton);
    QCOMPARE(shown_ids(w).size(), 3);
    const auto back = stored_article(f.store, 1);
    QCOMPARE(back.user_memo, before.user_memo);
    QCOMPARE(back.deadline, before.deadline);
    QCOMPARE(back.created_at, before.created_at);
    QCOMPARE(back.updated_at, before.updated_at);
    QCOMPARE(norta::db::count_deleted_urls(f.store), 0);  // a later run may meet them again
    // The restored rows are selected, and the memo is found by the search again.
    QCOMPARE(list_of(w)->selectionModel()->selectedRows().size(), 2);
    find<QLineEdit>(w, "search")->setText(QStringLiteral("検討中"));
    QTRY_COMPARE(shown_ids(w), (QList<qint64>{1}));
  }

  // More than 100 rows are asked about first; no changes nothing, yes changes all and the undo
  // puts all of them back.
  void more_than_a_hundred_rows_are_asked_about() {
    WindowFixture f(many_articles(101));
    MainWindow& w = f.open();
    show_focused(w);
    list_of(w)->selectAll();
    f.prompts.yes_no_answers = {false};
    QTest::keyClick(list_of(w), Qt::Key_2);
    QCOMPARE(f.prompts.last()->kind, QStringLiteral("ask_yes_no"));
    QVERIFY(f.prompts.last()->text.startsWith(
        QStringLiteral("選択した 101 件のステータスを「確認済み」に変更します。")));
    QCOMPARE(norta::db::count_articles(f.store).unread, 101);
    QVERIFY(!undo_link(w)->isVisible());

    f.prompts.yes_no_answers = {true};
    QTest::keyClick(list_of(w), Qt::Key_2);
    QCOMPARE(norta::db::count_articles(f.store).unread, 0);
    w.article_list()->undo();
    QCOMPARE(norta::db::count_articles(f.store).unread, 101);

    // Exactly 100 rows are not asked about.
    select_ids(w, {});
    for (qint64 id = 1; id <= 100; ++id) {
      list_of(w)->selectionModel()->select(row_of(w, id),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    const auto asked = f.prompts.calls.size();
    QTest::keyClick(list_of(w), Qt::Key_2);
    QCOMPARE(f.prompts.calls.size(), asked);
    QCOMPARE(norta::db::count_articles(f.store).unread, 1);
  }

  // An update run, a clear and closing the window each end the chance to undo.
  void a_run_a_clear_and_closing_end_the_undo() {
    const auto delete_one = [](WindowFixture& f, MainWindow& w) {
      select_ids(w, {1});
      f.prompts.yes_no_answers = {true};
      w.article_list()->delete_selected_article();
      QVERIFY(undo_link(w)->isVisible());
    };
    {
      WindowFixture f(many_articles(3));
      MainWindow& w = f.open();
      show_focused(w);
      delete_one(f, w);
      w.check_update();  // no client factory: the run ends at once as a failure
      QVERIFY(!undo_link(w)->isVisible());
      w.article_list()->undo();
      QVERIFY(!norta::db::fetch_article(f.store, 1));
    }
    {
      WindowFixture f(many_articles(3));
      MainWindow& w = f.open();
      show_focused(w);
      delete_one(f, w);
      w.findChild<QPushButton*>(QStringLiteral("data_management_button"))->click();
      auto* d = w.findChild<norta::gui::DataManagementDialog*>();
      QVERIFY(d);
      f.prompts.yes_no_answers = {true};
      d->findChild<QPushButton*>(QStringLiteral("clearButton"))->click();
      QVERIFY(!undo_link(w)->isVisible());
      w.article_list()->undo();
      QCOMPARE(norta::db::count_articles(f.store).total, 0);
    }
    {
      WindowFixture f(many_articles(3));
      MainWindow& w = f.open();
      show_focused(w);
      delete_one(f, w);
      w.close();
      w.article_list()->undo();
      QCOMPARE(norta::db::count_articles(f.store).total, 2);
    }
  }
};

QTEST_MAIN(UndoTest)
#include "test_undo.moc"
