/*
 * Tests the data management dialog's "取得済み情報をクリア" button. Each test seeds the harness's temporary
 * store, opens the dialog with a callback, scripts the yes/no answers and presses the button. It
 * then checks the prompts shown, the counts the dialog displays, what the store still holds, and
 * whether the callback ran. init runs before every test: it stores a last_checked value and puts a
 * header label on the harness's main window. The callback from main_window_callback copies
 * last_checked into that label and counts its calls, so a test can tell whether the dialog called
 * back and what the store held at that moment.
 */
#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QtTest>
#include <memory>
#include <stdexcept>

#include "data_management_dialog.h"
#include "db/database.h"
#include "main_window_constants.h"
#include "style.h"
#include "support/temp_dir.h"
#include "support_dialog.h"
#include "support_prompts.h"

using norta::gui::DataManagementDialog;

using norta::testing::button;

// store_, dialog_, main_, prompts_, open, set_up and tear_down used below come from DialogHarness.
class DataManagementTest : public QObject, norta::testing::DialogHarness<DataManagementDialog> {
  Q_OBJECT

 private:
  // Parented to main_, so it is replaced on each init and never deleted by hand.
  QLabel* header_ = nullptr;  // the main window's "最終確認：" text
  // Calls of the callback; tests expect 0 when nothing was deleted and 1 after a deletion.
  int reloads_ = 0;

  // What the main window passes: header from the stored last_checked, then a list reload.
  std::function<void()> main_window_callback() {
    return [this] {
      std::string last = norta::db::get_app_state(store_, "last_checked");
      // After a clear the stored value is reset, so this branch is what makes the header read
      // 最終確認：未確認.
      if (last.empty()) last = norta::db::NOT_CHECKED_YET;
      header_->setText(QStringLiteral("最終確認：") + QString::fromStdString(last));
      ++reloads_;
    };
  }
  // Adds n articles with distinct titles and URLs and checks every one was new. The first
  // with_memo and first checked articles, in fetch order, then get a memo and the checked status.
  void store_articles(int n, int with_memo, int checked) {
    std::vector<norta::db::NewArticle> batch;
    for (int i = 0; i < n; ++i) {
      norta::db::NewArticle a;
      a.title = "記事" + std::to_string(i);
      a.url = "https://example.go.jp/news/" + std::to_string(i);
      batch.push_back(a);
    }
    QCOMPARE(norta::db::upsert_articles(store_, batch).added, n);
    const auto stored = norta::db::fetch_articles(store_);
    for (int i = 0; i < with_memo; ++i) {
      norta::db::update_article_memo(store_, stored[static_cast<std::size_t>(i)].id, "社内メモ");
    }
    for (int i = 0; i < checked; ++i) {
      norta::db::update_article_status(store_, stored[static_cast<std::size_t>(i)].id,
                                       norta::db::STATUS_CHECKED);
    }
  }
  // The button is found by its visible text.
  void press_clear() { button(dialog_, QStringLiteral("取得済み情報をクリア"))->click(); }

 private slots:
  // Every test starts with last_checked at 2025-04-01 09:30, so a test can show the clear left it
  // untouched.
  void init() {
    set_up();
    norta::db::set_app_state(store_, "last_checked", "2025-04-01 09:30");
    header_ = new QLabel(QStringLiteral("最終確認：2025-04-01 09:30"), main_.get());
    main_->show();
    reloads_ = 0;
  }

  void cleanup() { tear_down(); }

  void counts_are_shown_at_opening() {
    store_articles(5, 2, 3);
    open(main_window_callback());
    QCOMPARE(dialog_->windowTitle(), QStringLiteral("データ管理"));
    QCOMPARE(dialog_->windowModality(), Qt::ApplicationModal);
    QCOMPARE(dialog_->size(), QSize(640, 720));
    QCOMPARE(dialog_->minimumSize(), QSize(560, 680));
    // Seeded as 5 articles, 2 with memos and 3 checked: unread is 5 − 3 = 2.
    QCOMPARE(dialog_->stat_text("total"), QStringLiteral("5 件"));
    QCOMPARE(dialog_->stat_text("unread"), QStringLiteral("2 件"));
    QCOMPARE(dialog_->stat_text("memo_count"), QStringLiteral("2 件"));
  }

  void nothing_stored_only_informs() {
    open(main_window_callback());
    press_clear();
    QCOMPARE(prompts_.calls.size(), std::size_t{1});
    QCOMPARE(prompts_.calls[0].kind, QStringLiteral("info"));
    QCOMPARE(prompts_.calls[0].title, QStringLiteral("削除対象なし"));
    QCOMPARE(prompts_.calls[0].text, QStringLiteral("現在、取得済み記事はありません。"));
    QCOMPARE(norta::db::get_app_state(store_, "last_checked"), std::string("2025-04-01 09:30"));
    QCOMPARE(reloads_, 0);
  }

  // Deleted addresses are remembered; with no article left, clearing still asks and forgets them.
  void no_article_but_remembered_addresses_still_clears() {
    // Deleting the only article leaves no article but one remembered URL, the case the button must
    // still clear.
    store_articles(1, 0, 0);
    QVERIFY(norta::db::delete_article(store_, norta::db::fetch_articles(store_)[0].id));
    open(main_window_callback());
    prompts_.yes_no_answers = {true};
    press_clear();
    QCOMPARE(prompts_.calls[0].kind, QStringLiteral("ask_yes_no_warning"));
    QCOMPARE(norta::db::count_deleted_urls(store_), std::int64_t{0});
    QCOMPARE(reloads_, 1);
  }

  void answering_no_changes_nothing() {
    store_articles(3, 1, 0);
    open(main_window_callback());
    prompts_.yes_no_answers = {false};
    press_clear();
    QCOMPARE(prompts_.calls.size(), std::size_t{1});
    QCOMPARE(prompts_.calls[0].kind, QStringLiteral("ask_yes_no_warning"));
    QCOMPARE(prompts_.calls[0].title, QStringLiteral("確認"));
    QCOMPARE(prompts_.calls[0].text, DataManagementDialog::WARNING_TEXT);
    QCOMPARE(norta::db::count_articles(store_).total, std::int64_t{3});
    QCOMPARE(norta::db::get_app_state(store_, "last_checked"), std::string("2025-04-01 09:30"));
    QCOMPARE(reloads_, 0);
  }

  void deleting_reports_refreshes_calls_back_and_a_second_press_finds_nothing() {
    store_articles(12, 4, 2);
    // A source switch and the fetch limit are set here to show the clear keeps settings as well as
    // keywords.
    norta::db::set_app_state(store_, "source_enabled.meti", "true");
    norta::db::set_app_state(store_, "fetch_limit_mode", "large");
    const auto keywords_before = norta::db::fetch_keywords(store_);
    open(main_window_callback());
    prompts_.yes_no_answers = {true};
    press_clear();

    QCOMPARE(prompts_.calls.size(), std::size_t{2});
    QCOMPARE(prompts_.calls[1].kind, QStringLiteral("info"));
    QCOMPARE(prompts_.calls[1].title, QStringLiteral("削除完了"));
    QCOMPARE(prompts_.calls[1].text,
             QStringLiteral("12 件の取得済み記事を削除しました。\n\n"
                            "キーワード設定と取得設定は残っています。\n"
                            "次回「更新確認」を押すと、公開情報から候補を再取得できます。"));
    for (const char* key : {"total", "unread", "memo_count"}) {
      QCOMPARE(dialog_->stat_text(key), QStringLiteral("0 件"));
    }
    // The header went through the callback, so it shows the reset last_checked rather than the old
    // time.
    QCOMPARE(header_->text(), QStringLiteral("最終確認：未確認"));
    QCOMPARE(reloads_, 1);
    QVERIFY(norta::db::fetch_articles(store_).empty());
    QCOMPARE(norta::db::fetch_keywords(store_).size(), keywords_before.size());
    QCOMPARE(norta::db::get_app_state(store_, "source_enabled.meti"), std::string("true"));
    QCOMPARE(norta::db::get_app_state(store_, "fetch_limit_mode"), std::string("large"));
    QVERIFY(dialog_->isVisible());

    // A second press finds nothing: one more info box (calls 2 to 3) and no further reload.
    press_clear();
    QCOMPARE(prompts_.calls.size(), std::size_t{3});
    QCOMPARE(prompts_.calls[2].title, QStringLiteral("削除対象なし"));
    QCOMPARE(reloads_, 1);
  }

  void a_failing_callback_does_not_stop_the_report_or_the_counts() {
    store_articles(2, 0, 0);
    // The callback throws, yet the dialog still shows its report and refreshes its counts.
    open([] { throw std::runtime_error("reload failed"); });
    prompts_.yes_no_answers = {true};
    press_clear();
    QCOMPARE(prompts_.last()->title, QStringLiteral("削除完了"));
    QCOMPARE(dialog_->stat_text("total"), QStringLiteral("0 件"));
  }

  void a_failed_deletion_reports_and_changes_nothing() {
    store_articles(4, 0, 0);
    {
      auto conn = norta::db::get_connection(store_);
      // The trigger aborts any delete on articles, so the clear fails inside the store. The block
      // ends conn's lifetime before the dialog opens.
      conn.exec(
          "CREATE TRIGGER refuse BEFORE DELETE ON articles BEGIN SELECT RAISE(ABORT, "
          "'deletion refused'); END");
    }
    open(main_window_callback());
    prompts_.yes_no_answers = {true};
    press_clear();
    QCOMPARE(prompts_.last()->kind, QStringLiteral("error"));
    QCOMPARE(prompts_.last()->title, QStringLiteral("削除エラー"));
    QVERIFY2(prompts_.last()->text.startsWith(
                 QStringLiteral("削除中にエラーが発生しました。\n\nDatabaseError: ")),
             qPrintable(prompts_.last()->text));
    QVERIFY(prompts_.last()->text.contains(QStringLiteral("deletion refused")));
    QCOMPARE(dialog_->stat_text("total"), QStringLiteral("4 件"));
    QCOMPARE(norta::db::count_articles(store_).total, std::int64_t{4});
    // The failed clear also leaves last_checked as it was and does not call back.
    QCOMPARE(norta::db::get_app_state(store_, "last_checked"), std::string("2025-04-01 09:30"));
    QCOMPARE(reloads_, 0);
  }

  void an_unreadable_store_at_the_press_leaves_the_dialog_usable() {
    store_articles(2, 0, 0);
    open(main_window_callback());
    {
      auto conn = norta::db::get_connection(store_);
      // Renamed only after opening, so the opening counts (2 件) succeeded and only the press hits
      // the missing table.
      conn.exec("ALTER TABLE articles RENAME TO articles_away");
    }
    press_clear();  // count_articles fails: nothing is asked, nothing deleted, no crash
    QVERIFY(prompts_.calls.empty());
    QCOMPARE(dialog_->stat_text("total"), QStringLiteral("2 件"));
    QVERIFY(dialog_->isVisible());
    QCOMPARE(reloads_, 0);
  }

  void without_a_callback_the_deletion_still_works() {
    store_articles(1, 0, 0);
    // An empty std::function: the reset of last_checked checked below happens without any
    // callback.
    open(std::function<void()>{});
    prompts_.yes_no_answers = {true};
    press_clear();
    QCOMPARE(prompts_.last()->title, QStringLiteral("削除完了"));
    QCOMPARE(norta::db::get_app_state(store_, "last_checked"),
             std::string(norta::db::NOT_CHECKED_YET));
  }

  // The red of the clear button comes from the one application style installed at start; the
  // dialog itself leaves the application's style sheet alone.
  void the_clear_button_is_drawn_in_the_danger_style() {
    // Installs the application style first, as the program does at start; the sheet is saved to
    // prove opening the dialog does not change it.
    norta::gui::apply_application_style(norta::gui::main_window::COLORS);
    const QString sheet = qApp->styleSheet();
    open(std::function<void()>{});
    QCOMPARE(qApp->styleSheet(), sheet);
    auto* clear = dialog_->findChild<QPushButton*>(QStringLiteral("clearButton"));
    QCOMPARE(clear->property("styleName").toString(), QStringLiteral("danger"));
    const QImage image = clear->grab().toImage();
    // A pixel four in from the left edge, halfway down, lies on the button's background, which
    // must be the danger red.
    QCOMPARE(image.pixelColor(4, image.height() / 2), QColor("#DC2626"));
  }
};

// Runs every private slot, with init before and cleanup after each.
QTEST_MAIN(DataManagementTest)
#include "test_data_management.moc"
