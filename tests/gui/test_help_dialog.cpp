/*
 * Checks HelpDialog: its five tabs, where each document is read from, how files are decoded, the
 * fixed usage text, the version page and the embedded icon. Each test gets a fresh temporary
 * directory, which the dialog searches for documents, and a 1280×780 parent window. open() builds
 * the dialog with an embedded resource prefix, ":/docs" by default, or an empty prefix so that no
 * embedded copy exists. shipped() reads the reference copies of the documents from the source
 * tree, so the tabs can be compared with them.
 */
#include <QFile>
#include <QImageReader>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QTabWidget>
#include <QtTest>
#include <filesystem>
#include <fstream>
#include <memory>

#include "help_dialog.h"
#include "resources.h"
#include "support/temp_dir.h"

using norta::gui::HelpDialog;

namespace {

void write_bytes(const std::filesystem::path& path, const QByteArray& bytes) {
  // Binary mode writes the bytes unchanged, so CR characters and encoded bytes reach the file
  // exactly as given.
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.constData(), bytes.size());
}

QString shipped(const char* name) {
  // The documents sit two directory levels above the test data directory.
  const auto root = std::filesystem::path(NORTA_TEST_DATA_DIR).parent_path().parent_path();
  QFile file(QString::fromStdString((root / name).string()));
  // An unreadable file yields an empty string, so a comparison against a filled tab then fails.
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll());
}

QPlainTextEdit* text_box(HelpDialog* dialog, int tab) {
  // Returns the first QPlainTextEdit under the tab's page; the version tab is never passed here
  // because it shows labels.
  return dialog->tabs()->widget(tab)->findChild<QPlainTextEdit*>();
}

}  // namespace

class HelpDialogTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<norta::testing::TempDir> dir_;
  std::unique_ptr<QWidget> main_;
  // QPointer reads null once the dialog is destroyed, so the delete in cleanup does nothing
  // instead of deleting it twice.
  QPointer<HelpDialog> dialog_;

  HelpDialog* open(QString embedded = QStringLiteral(":/docs")) {
    dialog_ = new HelpDialog(main_.get(), dir_->path(), embedded);
    dialog_->show();
    // Processing pending events lets the show take effect before the test inspects the dialog.
    QTest::qWait(0);
    return dialog_;
  }

 private slots:
  void init() {
    dir_ = std::make_unique<norta::testing::TempDir>();
    main_ = std::make_unique<QWidget>();
    // The parent is sized to the smallest screen the health test also targets.
    main_->resize(1280, 780);
    main_->show();
  }

  void cleanup() {
    delete dialog_.data();
    main_.reset();
    dir_.reset();
  }

  void five_tabs_with_the_embedded_documents() {
    open();
    QCOMPARE(dialog_->windowTitle(), QStringLiteral("Quorvix ノルタ — ヘルプ"));
    QCOMPARE(dialog_->windowModality(), Qt::ApplicationModal);
    QCOMPARE(dialog_->size(), QSize(900, 640));
    QCOMPARE(dialog_->minimumSize(), QSize(700, 480));
    QTabWidget* tabs = dialog_->tabs();
    QCOMPARE(tabs->count(), 5);
    const QStringList names{"使い方", "バージョン情報", "免責事項", "著作権・ライセンス",
                            "プライバシー"};
    for (int i = 0; i < 5; ++i) QCOMPARE(tabs->tabText(i), names[i]);
    QCOMPARE(tabs->currentIndex(), 0);
    // Tab 0 holds the built-in USAGE_TEXT, and tabs 2 to 4 must match the shipped files exactly.
    QCOMPARE(text_box(dialog_, 0)->toPlainText(), HelpDialog::USAGE_TEXT);
    QCOMPARE(text_box(dialog_, 2)->toPlainText(), shipped("DISCLAIMER.txt"));
    QCOMPARE(text_box(dialog_, 3)->toPlainText(), shipped("NOTICE.txt"));
    QCOMPARE(text_box(dialog_, 4)->toPlainText(), shipped("PRIVACY.txt"));
  }

  void the_shipped_documents_are_plain_utf8_of_the_expected_size() {
    for (const char* name : {"DISCLAIMER.txt", "NOTICE.txt", "PRIVACY.txt"}) {
      const QByteArray bytes = shipped(name).toUtf8();
      // Each document must be between 3000 and 5120 bytes.
      QVERIFY2(bytes.size() >= 3000 && bytes.size() <= 5120, name);
      // No byte-order mark and no CR, so line ends are LF only.
      QVERIFY2(!bytes.startsWith("\xEF\xBB\xBF") && !bytes.contains('\r'), name);
    }
    const QString notice = shipped("NOTICE.txt");
    for (const char* library : {"Qt", "libcurl", "libxml2", "gumbo", "uchardet", "ICU", "SQLite",
                                "uriparser", "spdlog", "{fmt}", "nlohmann/json", "libpq"}) {
      QVERIFY2(notice.contains(QString::fromUtf8(library)), library);
    }
  }

  void missing_documents_show_the_fallback_texts() {
    // With the directory empty and no embedded prefix, every document falls back. DOCUMENTS[0..2]
    // map to tabs 2 to 4, and each fallback starts with its file name and a read-failure sentence.
    open(QString());  // nothing beside the executable and nothing embedded
    for (int i = 0; i < 3; ++i) {
      const auto& doc = HelpDialog::DOCUMENTS[static_cast<std::size_t>(i)];
      const QString shown = text_box(dialog_, 2 + i)->toPlainText();
      QCOMPARE(shown, QString::fromUtf8(doc.fallback));
      QVERIFY(shown.startsWith(QString::fromUtf8(doc.file_name) +
                               QStringLiteral(" の読込に失敗しました。")));
    }
    const QString notice = text_box(dialog_, 3)->toPlainText();
    // Even the fallback notice names libraries such as libcurl and gumbo.
    QVERIFY(notice.contains(QStringLiteral("libcurl")) && notice.contains(QStringLiteral("gumbo")));
    QCOMPARE(text_box(dialog_, 0)->toPlainText(), HelpDialog::USAGE_TEXT);
  }

  void a_copy_beside_the_executable_wins() {
    // A file in the directory replaces only its own document, while the others still come from the
    // embedded copies.
    write_bytes(dir_->path() / "DISCLAIMER.txt", QByteArray("社内向けに差し替えた免責事項\n"));
    open();
    QCOMPARE(text_box(dialog_, 2)->toPlainText(), QStringLiteral("社内向けに差し替えた免責事項\n"));
    QCOMPARE(text_box(dialog_, 3)->toPlainText(), shipped("NOTICE.txt"));  // still embedded
    // resolve_doc_path gives the resource path for an embedded copy, a file path ending in the
    // name for a local copy, and an empty string when neither exists.
    QCOMPARE(dialog_->resolve_doc_path(QStringLiteral("NOTICE.txt")),
             QStringLiteral(":/docs/NOTICE.txt"));
    QVERIFY(
        dialog_->resolve_doc_path(QStringLiteral("DISCLAIMER.txt")).endsWith("/DISCLAIMER.txt"));
    QCOMPARE(dialog_->resolve_doc_path(QStringLiteral("ABSENT.txt")), QString());
  }

  void reading_decodes_and_normalises_line_ends_data() {
    // Each row pairs raw file bytes with the text read_doc must return.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected");
    QTest::newRow("UTF-8 with BOM") << QByteArray("\xEF\xBB\xBF免責\n") << QStringLiteral("免責\n");
    QTest::newRow("UTF-8 without BOM")
        << QByteArray("Notice 著作権") << QStringLiteral("Notice 著作権");
    // 免責事項 (CRLF) 第1条 in code page 932
    QTest::newRow("code page 932 with CR LF")
        << QByteArray("\x96\xC6\x90\xD3\x8E\x96\x8D\x80\r\n\x91\xE6\x31\x8F\xF0")
        << QStringLiteral("免責事項\n第1条");
    // Both CR LF and a bare CR become LF: "a\rb\r\nc\n" gives "a\nb\nc\n".
    QTest::newRow("bare CR") << QByteArray("a\rb\r\nc\n") << QStringLiteral("a\nb\nc\n");
    // Bytes that decode in neither encoding produce the fallback argument instead of garbled text.
    QTest::newRow("neither encoding")
        << QByteArray("\x80\x80\xFF\xFE") << QStringLiteral("FALLBACK");
    // An empty file gives an empty string, not the fallback.
    QTest::newRow("empty file") << QByteArray() << QString();
  }

  void reading_decodes_and_normalises_line_ends() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);
    write_bytes(dir_->path() / "DOC.txt", bytes);
    // An empty prefix means only the file just written can be read.
    open(QString());
    QCOMPARE(dialog_->read_doc(QStringLiteral("DOC.txt"), QStringLiteral("FALLBACK")), expected);
  }

  void a_document_that_cannot_be_opened_falls_back() {
    // A directory named like the document exists but cannot be read as a file, so the tab shows
    // the fallback text.
    std::filesystem::create_directory(dir_->path() / "PRIVACY.txt");
    open();  // the embedded copy is not consulted: the first existing candidate decides
    QCOMPARE(text_box(dialog_, 4)->toPlainText(),
             QString::fromUtf8(HelpDialog::DOCUMENTS[2].fallback));
  }

  void text_pages_are_read_only_but_scroll() {
    open();
    QPlainTextEdit* usage = text_box(dialog_, 0);
    QVERIFY(usage->isReadOnly());
    usage->setFocus();
    // Typing must leave the text unchanged, while PageDown must still move the scroll bar, which
    // needs the text to be taller than the box.
    QTest::keyClicks(usage, QStringLiteral("x"));
    QCOMPARE(usage->toPlainText(), HelpDialog::USAGE_TEXT);
    QScrollBar* bar = usage->verticalScrollBar();
    QVERIFY(bar->maximum() > 0);
    QTest::keyClick(usage, Qt::Key_PageDown);
    QVERIFY(bar->value() > 0);
  }

  void usage_text_has_its_five_sections_and_nine_steps() {
    const QString text = HelpDialog::USAGE_TEXT;
    QVERIFY(text.startsWith(QStringLiteral("■ Quorvix ノルタの使い方\n")));
    QVERIFY(text.contains(QStringLiteral("\n\n\n■ 一部取得失敗について\n")));
    QVERIFY(text.contains(QStringLiteral("\n\n\n■ 概要表示について\n")));
    QVERIFY(text.contains(QStringLiteral("\n\n\n■ キーボード操作\n")));
    QVERIFY(text.contains(QStringLiteral("\n\n\n■ 締切・募集中のみ・カレンダー\n")));
    QVERIFY(text.contains(QStringLiteral("\n\n\n■ 検索欄の書き方\n")));
    // Exactly five triple newlines means two blank lines appear before each later heading and
    // nowhere else.
    QCOMPARE(text.count(QStringLiteral("\n\n\n")), 5);  // two empty lines only between sections
    for (const char* key :
         {"Ctrl+1〜4", "Delete", "Enter", "Shift+F10", "F5", "Ctrl+F", "Ctrl+Z"}) {
      QVERIFY2(text.contains(QString::fromUtf8(key)), key);
    }
    for (int step = 1; step <= 9; ++step) {
      // Steps 1 to 9 each start after a blank line, written as "N. ".
      QVERIFY(text.contains(QStringLiteral("\n\n%1. ").arg(step)));
    }
    QVERIFY(text.contains(QStringLiteral("取得中：金融庁（2/12）")));
    QVERIFY(text.contains(QStringLiteral("\n**")) && text.contains(QStringLiteral("**\n")));
    // Exactly three list items start with "- " at the beginning of a line.
    QCOMPARE(text.count(QStringLiteral("\n- ")), 3);
    // Every line inside a step is either its first line, a three-blank continuation or a list.
    for (const QString& line : text.split(QLatin1Char('\n'))) {
      if (line.startsWith(QLatin1Char(' '))) {
        // An indented line needs exactly three spaces and then text: "   text" passes, while "
        // text" and "    text" fail.
        QVERIFY2(line.startsWith(QStringLiteral("   ")) && line.at(3) != QLatin1Char(' '),
                 qPrintable(line));
      }
    }
  }

  void version_page_rows() {
    open();
    QStringList values;
    for (auto* label :
         dialog_->tabs()->widget(1)->findChildren<QLabel*>(QStringLiteral("versionValue"))) {
      values << label->text();
    }
    // The values are compared in the order findChildren returned the versionValue labels.
    QCOMPARE(values, (QStringList{"Quorvix ノルタ", "v0.6.6", "Free Edition（無料版）",
                                  "e-Gov・各省庁の公開ページ（全 12 ソース、初期ON 9・初期OFF 3）",
                                  "Quorvix Project"}));
    auto* note = dialog_->tabs()->widget(1)->findChild<QLabel*>(QStringLiteral("versionNote"));
    // The note starts with a newline and ends by pointing to the three document tabs.
    QVERIFY(note->text().startsWith(QStringLiteral("\n本ソフトは法令改正・制度改正の確認候補を")));
    QVERIFY(note->text().endsWith(QStringLiteral(
        "\n\n詳細は「免責事項」「プライバシー」「著作権・ライセンス」タブをご覧ください。")));
  }

  void the_embedded_icon_holds_every_size() {
    // Resources are registered before the icon's resource path is opened.
    norta::gui::ensure_resources();
    QImageReader reader(QStringLiteral(":/assets/Quorvix_Norta.ico"));
    QVERIFY2(reader.canRead(), qPrintable(reader.errorString()));
    QCOMPARE(reader.imageCount(), 7);
    QList<int> sizes;
    for (int i = 0; i < reader.imageCount(); ++i) {
      QVERIFY(reader.jumpToImage(i));
      const QImage image = reader.read();
      QVERIFY(!image.isNull());
      QCOMPARE(image.width(), image.height());
      sizes << image.width();
      // Rounded corners let the desktop through; the middle is painted.
      QVERIFY(qAlpha(image.pixel(0, 0)) < 128);
      QCOMPARE(qAlpha(image.pixel(image.width() / 2, image.height() / 2)), 255);
    }
    // Seven square images, from 16 to 256 pixels, in this order.
    QCOMPARE(sizes, (QList<int>{16, 24, 32, 48, 64, 128, 256}));
  }
};

QTEST_MAIN(HelpDialogTest)
#include "test_help_dialog.moc"
