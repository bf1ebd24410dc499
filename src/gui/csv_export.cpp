/*
 * Produces the article list as CSV: a UTF-8 byte-order mark, a heading record, then one
 * eleven-field record per article, each field passed through text::spreadsheet_text.
 * build_articles_csv builds the whole text in memory. write_articles_csv reads the store a page of
 * ids at a time and streams into a QSaveFile that replaces the target only on commit. Both share
 * heading_bytes and append_article_records, so the two outputs keep the same columns.
 */
#include "csv_export.h"

#include <QSaveFile>

#include "main_window_constants.h"
#include "services/deadline.h"
#include "text/csv.h"

namespace norta::gui {

namespace {

std::string_view optional_text(const std::optional<std::string>& value) {
  // A missing value becomes an empty view and so an empty field; the view refers into the optional
  // and is used at once by cell.
  return value ? std::string_view(*value) : std::string_view();
}

std::string_view importance_field(const db::Article& article) {
  // A missing importance counts as 2; a value with no mark leaves the field empty.
  const char* mark = main_window::importance_mark(article.importance.value_or(2));
  return mark != nullptr ? std::string_view(mark) : std::string_view();
}

}  // namespace

void append_article_records(std::string& out, const std::vector<db::Article>& articles) {
  // Every stored text is written as a spreadsheet shows it safely: never as a formula, never as
  // broken UTF-8.
  const auto cell = [](std::string_view value) { return text::spreadsheet_text(value); };
  for (const db::Article& a : articles) {
    // The order of these fields must match the heading written by heading_bytes, with the deadline
    // last.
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
  // The byte-order mark goes first so spreadsheet programs read the file as UTF-8.
  std::string out(text::UTF8_BOM);
  text::append_csv_record(out, {"重要度", "日付", "種別", "発信元", "タイトル", "概要",
                                "関連キーワード", "ステータス", "根拠URL", "ユーザーメモ",
                                // Added after the ten columns the export has always had.
                                "締切"});
  return out;
}

bool write_all(QSaveFile& file, const std::string& bytes) {
  const auto size = static_cast<qint64>(bytes.size());
  // A short write counts as a failure, just like an error.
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
  // If the file cannot be opened, the function returns false before anything is written.
  if (!file.open(QIODevice::WriteOnly)) return false;
  try {
    if (!write_all(file, heading_bytes())) {
      file.cancelWriting();
      return false;
    }
    std::string chunk;
    for (std::size_t from = 0; from < ids.size(); from += PAGE) {
      // With 1200 ids, the pages cover 0–499, 500–999 and 1000–1199; min keeps the last page at
      // the 200 ids left.
      const auto page = ids.subspan(from, std::min(PAGE, ids.size() - from));
      chunk.clear();
      append_article_records(chunk, db::fetch_articles_by_id(store, page));
      if (!write_all(file, chunk)) {
        file.cancelWriting();
        return false;
      }
    }
  } catch (const std::exception&) {
    // Any exception from reading the store drops the temporary file, so a partly written export
    // never replaces the file at path.
    file.cancelWriting();
    return false;
  }
  // Only the commit replaces path, and its result is the function's result.
  return file.commit();
}

}  // namespace norta::gui
