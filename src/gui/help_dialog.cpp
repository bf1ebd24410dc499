/*
 * Builds the modal help window as a tab widget: the usage text, a version page, then one tab per
 * entry of DOCUMENTS. Each document tab gets its text from read_doc, which asks resolve_doc_path
 * for a copy beside the executable first and then one under the embedded folder. It decodes the
 * bytes as UTF-8 (without a leading BOM) or else as CP932, and shows the entry's fallback text
 * when no copy is found, the read fails or neither decoding succeeds. All documents are read once,
 * while the constructor builds the tabs.
 */
#include "help_dialog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "dialog_parts.h"
#include "resources.h"
#include "style.h"
#include "text/strict_decode.h"
#include "text/utf8.h"

namespace norta::gui {

// Each entry gives the file name handed to resolve_doc_path, the tab title, and the text shown
// instead when the file cannot be found, read or decoded. Their tabs follow the usage and version
// tabs in this array's order.
const std::array<HelpDialog::Document, 3> HelpDialog::DOCUMENTS = {{
    {"DISCLAIMER.txt", "免責事項",
     "DISCLAIMER.txt の読込に失敗しました。本ソフトは無料の確認補助ツールであり、"
     "法的判断・専門家相談を代替しません。"},
    {"NOTICE.txt", "著作権・ライセンス",
     "NOTICE.txt の読込に失敗しました。本ソフトは外部ライブラリとして libcurl（HTTP 通信）と "
     "gumbo（HTML 解析）を使用しています。"},
    {"PRIVACY.txt", "プライバシー",
     "PRIVACY.txt の読込に失敗しました。本ソフトはユーザー入力情報を作者・第三者に送信しません。"},
}};

namespace {

// Stylesheet colours: the dialog background, the page and text-box background, body text, and the
// muted colour for captions and the note.
const QString BG = QStringLiteral("#F4F6FA");
const QString PAGE = QStringLiteral("#FFFFFF");
const QString TEXT = QStringLiteral("#1E293B");
const QString MUTED = QStringLiteral("#64748B");

// CRLF is replaced before lone CR, because the other order would turn each CRLF into two line
// ends. For example, "a\r\nb\rc" becomes "a\nb\nc".
QString normalise_line_ends(QString text) {
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return text;
}

}  // namespace

HelpDialog::HelpDialog(QWidget* parent, std::filesystem::path program_dir, QString embedded_dir)
    : QDialog(parent),
      program_dir_(std::move(program_dir)),
      embedded_dir_(std::move(embedded_dir)) {
  ensure_resources();
  // The dialog frees itself when closed, so the opener keeps no pointer and the close button only
  // has to call close().
  setAttribute(Qt::WA_DeleteOnClose);
  setObjectName(QStringLiteral("HelpDialog"));
  setWindowTitle(QStringLiteral("Quorvix ノルタ — ヘルプ"));
  setWindowFlag(Qt::WindowMaximizeButtonHint, true);
  setSizeGripEnabled(true);
  setFont(ui_font(10));
  // The selector names this object, so the background does not cascade into the child widgets.
  setStyleSheet(QStringLiteral("QDialog#HelpDialog { background: %1; }").arg(BG));
  resize(900, 640);
  setMinimumSize(700, 480);
  setWindowModality(Qt::ApplicationModal);

  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);
  root->addWidget(make_dialog_header(this, {QStringLiteral("ヘルプ"), 44, 13, 18}));

  tabs_ = new QTabWidget(this);
  tabs_->setObjectName(QStringLiteral("helpTabs"));
  tabs_->setFont(ui_font(10));
  // Tab order is usage (index 0), version, then the documents. setCurrentIndex(0) below opens the
  // dialog on the usage tab.
  tabs_->addTab(make_text_tab(tabs_, USAGE_TEXT), QStringLiteral("使い方"));
  tabs_->addTab(make_version_tab(tabs_), QStringLiteral("バージョン情報"));
  // Documents are read here, once. A file changed while the dialog is open is seen only by a new
  // dialog.
  for (const Document& doc : DOCUMENTS) {
    const QString content =
        read_doc(QString::fromUtf8(doc.file_name), QString::fromUtf8(doc.fallback));
    tabs_->addTab(make_text_tab(tabs_, content), QString::fromUtf8(doc.tab));
  }
  tabs_->setCurrentIndex(0);
  auto* tabs_box = new QVBoxLayout();
  tabs_box->setContentsMargins(10, 10, 10, 10);
  tabs_box->addWidget(tabs_);
  // Stretch factor 1 gives all extra height to the tabs, and the button row keeps its natural
  // height.
  root->addLayout(tabs_box, 1);

  auto* bottom = new QHBoxLayout();
  bottom->setContentsMargins(10, 0, 10, 10);
  bottom->addStretch(1);
  auto* close_button = new QPushButton(QStringLiteral("閉じる"), this);
  // The button does not become the dialog's default button when it takes focus.
  close_button->setAutoDefault(false);
  bottom->addWidget(close_button);
  root->addLayout(bottom);
  connect(close_button, &QPushButton::clicked, this, &QDialog::close);
}

// Lookup order: beside the executable, then under embedded_dir_. For example, with program_dir_
// "C:/app" and "NOTICE.txt", this gives "C:/app/NOTICE.txt" if that exists, otherwise
// ":/docs/NOTICE.txt" with the default embedded folder. It returns empty text when neither copy
// exists or both folders are empty.
QString HelpDialog::resolve_doc_path(const QString& filename) const {
  if (!program_dir_.empty()) {
    // The filesystem path goes through UTF-8 so that a folder name with non-ASCII characters
    // reaches QString unchanged.
    const QString beside =
        QDir(QString::fromStdString(text::path_to_utf8(program_dir_))).filePath(filename);
    // exists() is also true for a directory. read_doc rejects that case after this returns.
    if (QFileInfo::exists(beside)) return beside;
  }
  if (!embedded_dir_.isEmpty()) {
    // The two parts are joined with a plain '/', since embedded_dir_ is a resource prefix such as
    // ":/docs" rather than a disk folder.
    const QString embedded = embedded_dir_ + QLatin1Char('/') + filename;
    if (QFileInfo::exists(embedded)) return embedded;
  }
  return {};
}

QString HelpDialog::read_doc(const QString& filename, const QString& fallback) const {
  const QString path = resolve_doc_path(filename);
  // A directory bearing the document's name counts as unreadable and gives the fallback text.
  if (path.isEmpty() || QFileInfo(path).isDir()) return fallback;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return fallback;
  const QByteArray bytes = file.readAll();
  // A read error after a successful open also gives the fallback, so a partly read file is never
  // shown.
  if (file.error() != QFileDevice::NoError) return fallback;

  const std::string_view raw(bytes.constData(), static_cast<std::size_t>(bytes.size()));
  std::string_view utf8 = raw;
  // The BOM is dropped only for the UTF-8 attempt. The CP932 attempt below gets the raw bytes.
  if (utf8.substr(0, 3) == "\xEF\xBB\xBF") utf8.remove_prefix(3);
  // An empty optional means the bytes did not decode. UTF-8 is tried first, then CP932, then the
  // fallback text is used.
  std::optional<std::string> decoded = text::decode_utf8_strict(utf8);
  if (!decoded) decoded = text::decode_cp932_strict(raw);
  if (!decoded) return fallback;
  // fromStdString reads the decoded string as UTF-8, which is the form both decoders return.
  return normalise_line_ends(QString::fromStdString(*decoded));
}

// A read-only plain-text box fills the page, so document text is never taken as markup. The
// vertical scroll bar is always on, so the wrap width stays the same whether or not the text
// overflows.
QWidget* HelpDialog::make_text_tab(QWidget* parent, const QString& content) {
  auto* page = new QWidget(parent);
  page->setObjectName(QStringLiteral("helpPage"));
  page->setStyleSheet(QStringLiteral("QWidget#helpPage { background: %1; }").arg(PAGE));
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* box = new QPlainTextEdit(page);
  box->setObjectName(QStringLiteral("helpText"));
  box->setFont(ui_font(10));
  box->setStyleSheet(QStringLiteral("QPlainTextEdit#helpText { background: %1; color: %2; "
                                    "border: none; padding: 10px 14px; font-size: 10pt; }")
                         .arg(PAGE, TEXT));
  box->setFrameShape(QFrame::NoFrame);
  box->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  box->setWordWrapMode(QTextOption::WordWrap);
  box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  box->setPlainText(content);
  box->setReadOnly(true);
  layout->addWidget(box);
  return page;
}

// The version page is a two-column caption/value grid, with a wrapped note under it and a stretch
// that keeps both at the top.
QWidget* HelpDialog::make_version_tab(QWidget* parent) {
  auto* page = new QWidget(parent);
  page->setObjectName(QStringLiteral("helpPage"));
  page->setStyleSheet(QStringLiteral("QWidget#helpPage { background: %1; }").arg(PAGE));
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(20, 20, 20, 20);
  layout->setSpacing(0);

  const std::array<std::pair<QString, QString>, 5> rows = {{
      {QStringLiteral("アプリ名"), QStringLiteral("Quorvix ノルタ")},
      {QStringLiteral("Version"), QStringLiteral(NORTA_VERSION_TEXT)},
      {QStringLiteral("Edition"), QString::fromUtf8(EDITION_LABEL)},
      {QStringLiteral("取得対象"),
       QStringLiteral("e-Gov・各省庁の公開ページ（全 12 ソース、初期ON 9・初期OFF 3）")},
      {QStringLiteral("作成"), QStringLiteral("Quorvix Project")},
  }};
  auto* grid = new QGridLayout();
  grid->setHorizontalSpacing(0);
  grid->setVerticalSpacing(8);
  for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
    auto* caption = new QLabel(rows[static_cast<std::size_t>(i)].first, page);
    caption->setTextFormat(Qt::PlainText);
    style_dialog_label(caption, MUTED, 10);
    // Captions are at least 14 digit-widths wide, so the value column starts at that distance from
    // the left edge even when every caption is short.
    caption->setMinimumWidth(caption->fontMetrics().horizontalAdvance(QLatin1Char('0')) * 14);
    auto* value = new QLabel(rows[static_cast<std::size_t>(i)].second, page);
    value->setObjectName(QStringLiteral("versionValue"));
    value->setTextFormat(Qt::PlainText);
    // Only row 0, the application name, gets true as the last argument.
    style_dialog_label(value, TEXT, 11, i == 0);
    grid->addWidget(caption, i, 0, Qt::AlignLeft | Qt::AlignVCenter);
    grid->addWidget(value, i, 1, Qt::AlignLeft | Qt::AlignVCenter);
  }
  // Only the value column takes spare width, so the captions keep their size.
  grid->setColumnStretch(1, 1);
  layout->addLayout(grid);
  layout->addSpacing(16);

  auto* note = new QLabel(
      QStringLiteral(
          "\n本ソフトは法令改正・制度改正の確認候補を一覧化する無料ツールです。"
          "本ソフトの表示内容は法的判断・専門家相談を代替するものではありません。"
          "重要な判断を行う場合は、必ず公式情報・原典・専門家による確認を行ってください。"
          "\n\n詳細は「免責事項」「プライバシー」「著作権・ライセンス」タブをご覧ください。"),
      page);
  note->setObjectName(QStringLiteral("versionNote"));
  // Plain text, so the wording is never parsed as rich text.
  note->setTextFormat(Qt::PlainText);
  style_dialog_label(note, MUTED, 9);
  note->setWordWrap(true);
  // With word wrap on, this caps the note's line length at 820 pixels on a wide dialog.
  note->setMaximumWidth(820);
  layout->addWidget(note);
  layout->addStretch(1);
  return page;
}

}  // namespace norta::gui
