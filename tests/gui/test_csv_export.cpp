// The CSV export: the file's bytes, what it holds, and what the user is told.
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTest>
#include <filesystem>

#include "article_list.h"
#include "csv_export.h"
#include "main_window.h"
#include "support_articles.h"

using norta::gui::MainWindow;
using norta::testing::WindowFixture;

namespace {

// Raw bytes, so comparisons see the byte order mark and CRLF endings exactly. A file that cannot
// be opened yields an empty array, which differs from HEADING and so fails the comparison.
QByteArray read_all(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

// Places a name inside the fixture's temporary directory, in the QString form taken by the
// scripted save answers and QFile.
QString in_dir(const WindowFixture& f, const char* name) {
  return QString::fromStdString((f.dir.path() / name).string());
}

// The first line of every export: the UTF-8 byte order mark, the eleven column names and CRLF.
// Every data row below has eleven fields to match.
const QByteArray HEADING =
    "\xEF\xBB\xBF重要度,日付,種別,発信元,タイトル,概要,関連キーワード,ステータス,根拠URL,"
    "ユーザーメモ,締切\r\n";

}  // namespace

class CsvExportTest final : public QObject {
  Q_OBJECT

 private slots:
  void suggested_name_and_file_types() {
    QCOMPARE(norta::gui::suggested_csv_name(QDate(2026, 5, 15)),
             QStringLiteral("Quorvix_法改正_20260515.csv"));
    WindowFixture f;
    MainWindow& w = f.open();
    // No save answer is scripted, so the dialog returns no name and nothing is written.
    w.export_csv();  // cancelled: no file name comes back
    const auto* dialog = f.prompts.last(QStringLiteral("save_file"));
    QVERIFY(dialog != nullptr);
    QCOMPARE(QFileInfo(dialog->suggested_name).fileName(),
             norta::gui::suggested_csv_name(QDate::currentDate()));
    // The braced list sits in parentheses because its comma would otherwise split QCOMPARE's macro
    // arguments.
    QCOMPARE(dialog->filters,
             (QStringList{QStringLiteral("CSV ファイル (*.csv)"), QStringLiteral("すべて (*.*)")}));
    // Only the save dialog was shown: a cancelled export gives neither info nor error box.
    QCOMPARE(f.prompts.calls.size(), std::size_t{1});
    QVERIFY(QDir(QString::fromStdString(f.dir.path().string()))
                .entryList({QStringLiteral("*.csv")}, QDir::Files)
                .isEmpty());
  }

  void bytes_of_the_file() {
    WindowFixture f;
    auto comma = norta::testing::make_article("https://www.jftc.go.jp/a", "下請法, 運用基準の改正",
                                              3, "2026-05-14", "公正取引委員会");
    comma.summary = "概要";
    comma.category = "ガイドライン";
    comma.hit_keywords = "下請法";
    comma.deadline = "2026-12-25T23:59:00";
    auto quote = norta::testing::make_article("https://www.caa.go.jp/b", "\"ステマ\"告示の運用", 1,
                                              "2026-05-13", "消費者庁");
    quote.summary = "概要2";
    quote.category = "告示";
    quote.hit_keywords = "景品表示法";
    norta::db::upsert_articles(f.store, {comma, quote});
    // Ids 1 and 2 assume the store numbers the two articles in the order upsert_articles received
    // them.
    norta::db::update_article_memo(f.store, 1, "一行目\n二行目");
    norta::db::update_article_status(f.store, 2, "保留");
    MainWindow& w = f.open();

    const QString path = in_dir(f, "out.csv");
    f.prompts.save_file_answers = {path};
    w.export_csv();
    // Traced rules: the comma title is quoted; each quote in the second title is doubled and the
    // field quoted; the memo keeps its bare LF inside quotes while rows end in CRLF; importance 3
    // prints ▲高 and 1 prints ▼低; the deadline loses its T and seconds; an empty memo and deadline
    // leave the trailing ",,".
    const QByteArray expected =
        HEADING +
        "▲高,2026-05-14,ガイドライン,公正取引委員会,\"下請法, 運用基準の改正\",概要,下請法,未読,"
        "https://www.jftc.go.jp/a,\"一行目\n二行目\",2026-12-25 23:59\r\n"
        "▼低,2026-05-13,告示,消費者庁,\"\"\"ステマ\"\"告示の運用\",概要2,景品表示法,保留,"
        "https://www.caa.go.jp/b,,\r\n";
    QCOMPARE(read_all(path), expected);
    const auto* done = f.prompts.last(QStringLiteral("info"));
    QVERIFY(done != nullptr);
    QCOMPARE(done->title, QStringLiteral("CSV出力完了"));
    QCOMPARE(done->text, QStringLiteral("出力しました：\n") +
                             QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()));
  }

  // No window is needed: build_articles_csv turns articles straight into the bytes a file gets.
  void importance_and_status_fields_for_odd_values() {
    norta::db::Article none;
    none.title = "t";
    norta::db::Article odd = none;
    odd.importance = 7;
    odd.status = "確認済み";
    const std::string csv = norta::gui::build_articles_csv({none, odd});
    // An article left at its defaults prints ■中 with an empty status; importance 7 prints an empty
    // field, while a set status is written as given.
    QCOMPARE(QByteArray::fromStdString(csv), HEADING + "■中,,,,t,,,,,,\r\n,,,,t,,,確認済み,,,\r\n");
    QCOMPARE(QByteArray::fromStdString(norta::gui::build_articles_csv({})), HEADING);
  }

  void exports_the_filtered_rows_in_store_order() {
    WindowFixture f;
    norta::testing::seed_twelve(f.store);
    MainWindow& w = f.open();
    norta::testing::find<QComboBox>(w, "filter_status")->setCurrentText(QStringLiteral("未読"));
    w.article_list()->sort_by("title");
    // The list now shows titles descending, yet the expected order below is the store's, not the
    // screen's.
    w.article_list()->sort_by("title");  // descending: お知らせ 9 first
    const QString path = in_dir(f, "unread.csv");
    f.prompts.save_file_answers = {path};
    w.export_csv();
    const QList<QByteArray> lines = read_all(path).split('\n');
    QStringList titles;
    for (qsizetype i = 1; i < lines.size(); ++i) {
      if (lines[i].isEmpty()) continue;
      titles << QString::fromUtf8(lines[i].split(',').value(4));
    }
    QCOMPARE(titles, (QStringList{"お知らせ 1", "お知らせ 6", "お知らせ 3", "お知らせ 7",
                                  "お知らせ 8", "お知らせ 10", "お知らせ 9"}));
  }

  void an_empty_list_writes_the_heading_only() {
    WindowFixture f;
    MainWindow& w = f.open();
    const QString path = in_dir(f, "empty.csv");
    f.prompts.save_file_answers = {path};
    w.export_csv();
    QCOMPARE(read_all(path), HEADING);
    // Even with nothing to export, the user is told once.
    QCOMPARE(f.prompts.count(QStringLiteral("info")), 1);
  }

  // The dialog starts in Documents; a name typed without an extension gets ".csv", and a file
  // already under that name is replaced only when the user says so.
  void a_name_without_extension_gets_csv_and_asks_before_replacing() {
    WindowFixture f;
    MainWindow& w = f.open();
    f.prompts.save_file_answers = {in_dir(f, "report")};
    w.export_csv();
    const auto* dialog = f.prompts.last(QStringLiteral("save_file"));
    QCOMPARE(
        QFileInfo(dialog->suggested_name).absolutePath(),
        QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)).absolutePath());
    QCOMPARE(read_all(in_dir(f, "report.csv")), HEADING);
    // The file is written only under the name with .csv added; no file appears under the name as
    // typed.
    QVERIFY(!QFile::exists(in_dir(f, "report")));
    QCOMPARE(f.prompts.count(QStringLiteral("ask_yes_no_warning")), 0);

    QFile kept(in_dir(f, "report.csv"));
    QVERIFY(kept.open(QIODevice::WriteOnly));
    kept.write("keep me");
    kept.close();
    // With report.csv present, the warning names it both times; answering no keeps "keep me" and
    // yes replaces it.
    for (const bool replace : {false, true}) {
      f.prompts.save_file_answers = {in_dir(f, "report")};
      f.prompts.yes_no_answers = {replace};
      w.export_csv();
      QVERIFY(f.prompts.last(QStringLiteral("ask_yes_no_warning"))
                  ->text.contains(QStringLiteral("report.csv")));
      QCOMPARE(read_all(in_dir(f, "report.csv")), replace ? HEADING : QByteArray("keep me"));
    }
  }

  // A stored text beginning like a formula is written with a leading apostrophe; broken UTF-8 is
  // written as U+FFFD.
  void formula_cells_and_broken_text_are_written_safely() {
    WindowFixture f;
    auto a = norta::testing::make_article("https://example.go.jp/1", "=1+2", 2, "2026-05-15");
    a.summary = "@SUM(A1)";
    // \xFF cannot occur in valid UTF-8; the expected row shows it as EF BF BD, the UTF-8 for
    // U+FFFD.
    a.hit_keywords = std::string("景品表示法、ok\xFF");
    norta::db::upsert_articles(f.store, {a});
    MainWindow& w = f.open();
    const QString path = in_dir(f, "formula.csv");
    f.prompts.save_file_answers = {path};
    w.export_csv();
    // Piece 1 of the split is the first article row, after the heading.
    const QByteArray row = read_all(path).split('\n').value(1);
    QVERIFY2(row.contains(",'=1+2,'@SUM(A1),景品表示法、ok\xEF\xBF\xBD,"), row.constData());
  }

  void a_file_that_cannot_be_written_is_reported_not_half_written() {
    WindowFixture f;
    norta::testing::seed_twelve(f.store);
    MainWindow& w = f.open();
    // A folder that does not exist, and a name taken by a folder.
    std::filesystem::create_directories(f.dir.path() / "taken.csv");
    for (const QString& path : {in_dir(f, "missing/out.csv"), in_dir(f, "taken.csv")}) {
      // Cleared each pass so the counts and last() below refer to this path alone.
      f.prompts.calls.clear();
      f.prompts.save_file_answers = {path};
      w.export_csv();
      QCOMPARE(f.prompts.count(QStringLiteral("info")), 0);
      const auto* error = f.prompts.last(QStringLiteral("error"));
      QVERIFY(error != nullptr);
      QCOMPARE(error->title, QStringLiteral("CSV出力エラー"));
      QVERIFY(error->text.contains(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath())));
    }
    // The failed export created no folder, and the folder named taken.csv is still a folder.
    QVERIFY(!QFile::exists(in_dir(f, "missing")));
    QVERIFY(QFileInfo(in_dir(f, "taken.csv")).isDir());
  }

  void replacing_a_file_leaves_no_temporary_behind() {
    WindowFixture f;
    MainWindow& w = f.open();
    const QString path = in_dir(f, "old.csv");
    QFile old(path);
    QVERIFY(old.open(QIODevice::WriteOnly));
    // Longer than the new content, so any leftover tail would show in the comparison.
    old.write("old content that is longer than the new file\r\n");
    old.close();
    f.prompts.save_file_answers = {path};
    w.export_csv();
    QCOMPARE(read_all(path), HEADING);
    // Only old.csv remains in the directory, so no temporary file was left beside it.
    QCOMPARE(QDir(QString::fromStdString(f.dir.path().string())).entryList(QDir::Files),
             QStringList{QStringLiteral("old.csv")});
  }
};

QTEST_MAIN(CsvExportTest)
#include "test_csv_export.moc"
