// Public comment deadlines in the window: the 締切 column, its colours and order, the open
// calls filter, the pane's line and the calendar file.
#include <QCheckBox>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <QTreeView>
#include <chrono>

#include "article_list.h"
#include "article_list_model.h"
#include "main_window.h"
#include "support_articles.h"
#include "text/japan_time.h"

using norta::gui::ArticleListModel;
using norta::gui::MainWindow;
using norta::testing::find;
using norta::testing::shown_ids;
using norta::testing::WindowFixture;

namespace {

// A deadline `days` calendar days from now, at this moment's time of day (Japan time).
std::string in_days(int days) {
  // The five extra minutes keep the deadline slightly more than `days` whole days away, so the
  // moments that pass before the window reads it still leave at least that many days.
  return norta::text::japan_iso(std::chrono::system_clock::now() + std::chrono::hours(24 * days) +
                                std::chrono::minutes(5));
}

// The call number n only changes the address and the title. Importance 2, the date, the issuer and
// the category are the same for every call, so the rows differ only in number and deadline. The
// colour test reads importance 2 as the title cell's middle importance colour.
norta::db::NewArticle call(int n, std::optional<std::string> deadline) {
  auto a = norta::testing::make_article(
      "https://public-comment.e-gov.go.jp/pcm/detail?id=" + std::to_string(n),
      "意見募集 " + std::to_string(n), 2, "2026-12-01", "経済産業省", "パブコメ");
  // The deadline is set after make_article so that std::nullopt gives a call with no deadline at
  // all, as call 2 in five_calls.
  a.deadline = std::move(deadline);
  return a;
}

// Ids 1 to 5: far, none, closed, amber, red.
std::vector<norta::db::NewArticle> five_calls() {
  // The sort and filter tests depend on these offsets. Twelve, five and two days are still open,
  // minus two days has already passed, and one call has no deadline to order by.
  return {call(1, in_days(12)), call(2, std::nullopt), call(3, in_days(-2)), call(4, in_days(5)),
          call(5, in_days(2))};
}

// The row comes from row_of. The sibling index is taken from that row's own model, so it follows
// whatever sort or filter the view currently applies.
QString cell(const MainWindow& w, qint64 id, int column) {
  const QModelIndex row = norta::testing::row_of(w, id);
  return row.model()->index(row.row(), column).data().toString();
}

// This is the same lookup as cell but returns the raw variant for any role, so foreground colours
// can be compared as QColor.
QVariant cell_role(const MainWindow& w, qint64 id, int column, int role) {
  const QModelIndex row = norta::testing::row_of(w, id);
  return row.model()->index(row.row(), column).data(role);
}

// If the file cannot be opened, the result is an empty array. A missing calendar file then fails
// the startsWith check instead of stopping the test.
QByteArray read_all(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

}  // namespace

class DeadlinesTest final : public QObject {
  Q_OBJECT

 private slots:
  void column_texts_and_colours() {
    WindowFixture f(five_calls());
    MainWindow& w = f.open();
    const auto* model = find<QTreeView>(w, "article_list")->model();
    QCOMPARE(model->headerData(ArticleListModel::deadline, Qt::Horizontal).toString(),
             QStringLiteral("締切"));
    // The column just before the deadline must be the date column, so 締切 sits directly after 日付.
    QCOMPARE(model->headerData(ArticleListModel::deadline - 1, Qt::Horizontal).toString(),
             QStringLiteral("日付"));
    struct Expected {
      qint64 id;
      const char* text;
      const char* colour;  // empty: the row's importance colour
    };
    // A call twelve days away is dark slate, five days is amber, two days is red, and a passed
    // deadline reads 締切済み in grey. A call with no deadline has an empty cell.
    const Expected expected[] = {
        {1, "あと 12 日", "#1E293B"}, {2, "", ""},
        {3, "締切済み", "#9CA3AF"},   {4, "あと 5 日", "#D97706"},
        {5, "あと 2 日", "#DC2626"},
    };
    for (const auto& e : expected) {
      QCOMPARE(cell(w, e.id, ArticleListModel::deadline), QString::fromUtf8(e.text));
      const QColor shown =
          cell_role(w, e.id, ArticleListModel::deadline, Qt::ForegroundRole).value<QColor>();
      const QColor row = cell_role(w, e.id, ArticleListModel::title, Qt::ForegroundRole)
                             .value<QColor>();  // imp_mid
      // An empty expected colour means the deadline cell has no colour of its own. It must carry
      // exactly the foreground of the same row's title cell.
      QCOMPARE(shown, *e.colour ? QColor(QString::fromUtf8(e.colour)) : row);
    }
  }

  void sorting_by_the_deadline() {
    WindowFixture f(five_calls());
    MainWindow& w = f.open();
    w.article_list()->sort_by("deadline");
    // Ascending order puts the open calls first by time left (two, five, twelve days), then the
    // closed call 3, and the call without a deadline last.
    QCOMPARE(shown_ids(w), (QList<qint64>{5, 4, 1, 3, 2}));
    w.article_list()->sort_by(
        "deadline");  // the shared flag: reversed, the row without a deadline still last
    // Reversed, the closed call leads and the open calls run from furthest to nearest, but call 2
    // without a deadline still stays at the bottom.
    QCOMPARE(shown_ids(w), (QList<qint64>{3, 1, 4, 5, 2}));
  }

  void open_calls_filter_stands_after_hide_low() {
    WindowFixture f(five_calls());
    MainWindow& w = f.open();
    auto* open_only = find<QCheckBox>(w, "open_only");
    QCOMPARE(open_only->text(), QStringLiteral("募集中のみ"));
    auto* bar = find<QWidget>(w, "filter_bar")->layout();
    // The check box must come after hide_low in the filter bar's layout, not merely exist.
    QVERIFY(bar->indexOf(open_only) > bar->indexOf(find<QCheckBox>(w, "hide_low")));

    open_only->setChecked(true);
    // Only calls whose deadline is still ahead remain. The closed call 3 and call 2 without a
    // deadline are both hidden.
    QCOMPARE(shown_ids(w), (QList<qint64>{1, 4, 5}));
    // Three of five rows are shown. Every stored call starts unread, so the unread count of the
    // shown rows is also 3, against 5 unread overall.
    QCOMPARE(find<QLabel>(w, "count")->text(),
             QStringLiteral("表示 3件 / 全5件（未読 3件 / 全未読 5件）"));
    w.article_list()->sort_by("deadline");
    // Sorting by deadline works inside the filter: the same nearest-first order without the closed
    // and undated rows.
    QCOMPARE(shown_ids(w), (QList<qint64>{5, 4, 1}));
    open_only->setChecked(false);
    // Unchecking the box brings back all five rows.
    QCOMPARE(shown_ids(w).size(), 5);
  }

  void pane_line_and_calendar_file() {
    std::vector<norta::db::NewArticle> calls = five_calls();
    // This gives a fixed deadline and a title with a comma and a semicolon, two characters that
    // iCalendar text must escape.
    calls[0].deadline = "2026-12-25T23:59:00";
    calls[0].title = "省令案, 告示案; 意見募集";
    WindowFixture f(calls);
    MainWindow& w = f.open();
    w.resize(1280, 780);
    // The window is shown because isVisible on the pane's line and button is only true once their
    // window is on screen.
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto* line = find<QLabel>(w, "detail_deadline");
    auto* button = find<QPushButton>(w, "detail_calendar");

    // Call 2 has no deadline, so neither the deadline line nor the calendar button appears.
    norta::testing::find<QTreeView>(w, "article_list")
        ->selectionModel()
        ->select(norta::testing::row_of(w, 2),
                 QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QVERIFY(!line->isVisible());
    QVERIFY(!button->isVisible());

    norta::testing::find<QTreeView>(w, "article_list")
        ->selectionModel()
        ->select(norta::testing::row_of(w, 1),
                 QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QVERIFY(line->isVisible());
    // 2026-12-25 is a Friday. Only the start of the line is compared, up to the dash.
    QVERIFY(line->text().startsWith(QStringLiteral("2026-12-25（金）23:59 締切 — ")));

    // The button asks where to save and writes the event there.
    const QString path = QString::fromStdString((f.dir.path() / "call").string());
    // The fake prompts answer the next save dialog with this path instead of asking.
    f.prompts.save_file_answers = {path};
    button->click();
    const auto* dialog = f.prompts.last(QStringLiteral("save_file"));
    QVERIFY(dialog != nullptr);
    QCOMPARE(dialog->title, QStringLiteral("カレンダーに追加"));
    // The suggested file name ends in the deadline's date written as 20261225.
    QCOMPARE(QFileInfo(dialog->suggested_name).fileName(),
             QStringLiteral("Quorvix_締切_20261225.ics"));
    // The dialog starts in Documents, as the CSV export's does.
    QCOMPARE(
        QFileInfo(dialog->suggested_name).absolutePath(),
        QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)).absolutePath());
    QCOMPARE(dialog->filters, (QStringList{QStringLiteral("iCalendar ファイル (*.ics)"),
                                           QStringLiteral("すべて (*.*)")}));
    const QByteArray ics = read_all(path + QStringLiteral(".ics"));
    QVERIFY(ics.startsWith("BEGIN:VCALENDAR\r\n"));
    // 23:59 Japan time (UTC+9) is 14:59 UTC on the same day. DTSTART is written in UTC, with the
    // trailing Z.
    QVERIFY(ics.contains("\r\nDTSTART:20261225T145900Z\r\n"));
    // The summary is prefixed with 【締切】, and the comma and semicolon of the title each get a
    // backslash before them.
    QVERIFY(ics.contains(QStringLiteral("SUMMARY:【締切】省令案\\, 告示案\\; 意見募集").toUtf8()));
    QCOMPARE(f.prompts.last(QStringLiteral("info"))->title, QStringLiteral("カレンダー出力完了"));

    // The list's menu offers the same for a call, and writes the same bytes.
    const QString again = QString::fromStdString((f.dir.path() / "again.ics").string());
    f.prompts.save_file_answers = {again};
    auto* menu = find<QMenu>(w, "article_menu");
    // The test takes the eighth entry (index 7) of the list's context menu and checks its text.
    // Reordering the menu breaks this lookup. The menu acts on the selected call 1.
    QAction* add = menu->actions().at(7);
    QCOMPARE(add->text(), QStringLiteral("カレンダーに追加"));
    add->trigger();
    const QByteArray from_menu = read_all(again);
    // The DTSTAMP line records when the file was written, so it differs between the two exports.
    // This removes from "DTSTAMP:" up to the line's CRLF before the two files are compared.
    auto without_stamp = [](QByteArray bytes) {
      const qsizetype at = bytes.indexOf("DTSTAMP:");
      return bytes.remove(at, bytes.indexOf("\r\n", at) - at);
    };
    QCOMPARE(without_stamp(from_menu), without_stamp(ics));

    // A cancelled dialog writes nothing and says nothing.
    const auto boxes = f.prompts.calls.size();
    button->click();
    // No save answer is queued any more, so the dialog comes back cancelled. It is the only prompt
    // recorded: no file is written and no information box follows.
    QCOMPARE(f.prompts.calls.size(), boxes + 1);  // the dialog alone
  }

  void pane_says_when_a_deadline_was_unreadable_or_moved() {
    // An empty string is a deadline that was present but unreadable. That case differs from
    // std::nullopt, which means no deadline at all.
    std::vector<norta::db::NewArticle> calls = {call(1, "2026-12-20T23:59:00"), call(2, "")};
    WindowFixture f(calls);
    // A later run finds the first call with a later deadline.
    const auto moved = norta::db::upsert_articles(f.store, {call(1, "2027-01-10T17:00:00")});
    QCOMPARE(moved.deadline_changed, 1);
    MainWindow& w = f.open();
    w.resize(1280, 780);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto* line = find<QLabel>(w, "detail_deadline");
    auto* change = find<QLabel>(w, "detail_deadline_change");
    auto* button = find<QPushButton>(w, "detail_calendar");
    auto select = [&](qint64 id) {
      find<QTreeView>(w, "article_list")
          ->selectionModel()
          ->select(norta::testing::row_of(w, id),
                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    };

    select(1);
    // The line shows the new deadline, 2027-01-10, a Sunday.
    QVERIFY(line->text().startsWith(QStringLiteral("2027-01-10（日）17:00 締切")));
    QVERIFY(change->isVisible());
    // The change label keeps the old deadline in the same date and weekday form.
    QCOMPARE(change->text(), QStringLiteral("締切が変更されました（旧：2026-12-20（日）23:59）"));
    QVERIFY(button->isVisible());

    select(2);
    QVERIFY(line->isVisible());
    // Unlike a missing deadline, an unreadable one keeps the line visible with a notice. There is
    // no change label and no calendar button, because there is no time to export.
    QCOMPARE(line->text(),
             QStringLiteral("締切：読み取れませんでした（概要の受付締切日時を確認してください）"));
    QVERIFY(!change->isVisible());
    QVERIFY(!button->isVisible());
  }
};

QTEST_MAIN(DeadlinesTest)
#include "test_deadlines.moc"
