#include "csv_export.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include "article_list.h"
#include "main_window.h"
#include "prompts.h"
#include "services/deadline.h"
#include "text/csv.h"

namespace norta::gui {

namespace {

std::string_view optional_text(const std::optional<std::string>& value) {
  return value ? std::string_view(*value) : std::string_view();
}

std::string_view importance_field(const db::Article& article) {
  const char* mark = MainWindowConstants::importance_mark(article.importance.value_or(2));
  return mark != nullptr ? std::string_view(mark) : std::string_view();
}

}  // namespace

void append_article_records(std::string& out, const std::vector<db::Article>& articles) {
  // Every stored text is written as a spreadsheet shows it safely: never as a formula, never as
  // broken UTF-8.
  const auto cell = [](std::string_view value) { return text::spreadsheet_text(value); };
  for (const db::Article& a : articles) {
    const std::string fields[] = {cell(importance_field(a)),
                                  cell(optional_text(a.published_date)),
                                  cell(optional_text(a.category)),
                                  cell(optional_text(a.source)),
                                  cell(a.title),
                                  cell(optional_text(a.summary)),
                                  cell(optional_text(a.hit_keywords)),
                                  cell(optional_text(a.status)),
                                  cell(optional_text(a.url)),
                                  cell(optional_text(a.user_memo)),
                                  cell(services::deadline_field(a.deadline.value_or("")))};
    text::append_csv_record(out, {fields[0], fields[1], fields[2], fields[3], fields[4], fields[5],
                                  fields[6], fields[7], fields[8], fields[9], fields[10]});
  }
}

namespace {

std::string heading_bytes() {
  std::string out(text::UTF8_BOM);
  text::append_csv_record(out, {"重要度", "日付", "種別", "発信元", "タイトル", "概要",
                                "関連キーワード", "ステータス", "根拠URL", "ユーザーメモ",
                                // Added after the ten columns the export has always had.
                                "締切"});
  return out;
}

bool write_all(QSaveFile& file, const std::string& bytes) {
  const auto size = static_cast<qint64>(bytes.size());
  return file.write(bytes.data(), size) == size;
}

}  // namespace

std::string build_articles_csv(const std::vector<db::Article>& articles) {
  std::string out = heading_bytes();
  append_article_records(out, articles);
  return out;
}

QString suggested_csv_name(const QDate& day) {
  return QStringLiteral("Quorvix_法改正_") + day.toString(QStringLiteral("yyyyMMdd")) +
         QStringLiteral(".csv");
}

bool write_articles_csv(const QString& path, const db::Store& store,
                        std::span<const std::int64_t> ids) {
  // Pages keep the memory of an export small whatever the number of articles.
  constexpr std::size_t PAGE = 500;
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  try {
    if (!write_all(file, heading_bytes())) {
      file.cancelWriting();
      return false;
    }
    std::string chunk;
    for (std::size_t from = 0; from < ids.size(); from += PAGE) {
      const auto page = ids.subspan(from, std::min(PAGE, ids.size() - from));
      chunk.clear();
      append_article_records(chunk, db::fetch_articles_by_id(store, page));
      if (!write_all(file, chunk)) {
        file.cancelWriting();
        return false;
      }
    }
  } catch (const std::exception&) {
    file.cancelWriting();
    return false;
  }
  return file.commit();
}

void MainWindow::export_csv() {
  // The dialog opens in the user's Documents folder with today's name.
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  const QString suggested = suggested_csv_name(QDate::currentDate());
  QString path =
      prompts_->save_file(this, QStringLiteral("CSV出力"),
                          documents.isEmpty() ? suggested : QDir(documents).filePath(suggested),
                          {QStringLiteral("CSV ファイル (*.csv)"), QStringLiteral("すべて (*.*)")});
  if (path.isEmpty()) return;
  // The default extension, for a name typed without one. The dialog asked about replacing the
  // name as typed, not this one, so a file already there is asked about here.
  if (QFileInfo(path).suffix().isEmpty()) {
    path += QStringLiteral(".csv");
    if (QFileInfo::exists(path) &&
        !prompts_->ask_yes_no_warning(
            this, QStringLiteral("CSV出力"),
            QStringLiteral("%1 は既に存在します。\n置き換えますか？")
                .arg(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath())))) {
      return;
    }
  }
  const QString shown = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());

  // The articles of the last load, in the store's order whatever the sort, as they are stored
  // now (a memo saved since is in the file).
  const std::vector<std::int64_t> ids = list_->ids_in_load_order();
  if (!write_articles_csv(path, store_, ids)) {
    prompts_->error(this, QStringLiteral("CSV出力エラー"),
                    QStringLiteral("CSVファイルを書き込めませんでした。\n%1\n\n"
                                   "保存先フォルダーに書き込めるか、同じ名前のファイルが"
                                   "他のアプリ（Excel など）で開かれていないかをご確認のうえ、"
                                   "もう一度お試しください。")
                        .arg(shown));
    return;
  }
  prompts_->info(this, QStringLiteral("CSV出力完了"), QStringLiteral("出力しました：\n") + shown);
}

}  // namespace norta::gui
