#include "csv_export.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include "main_window.h"
#include "prompts.h"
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

std::string build_articles_csv(const std::vector<db::Article>& articles) {
  std::string out(text::UTF8_BOM);
  text::append_csv_record(out, {"重要度", "日付", "種別", "発信元", "タイトル", "概要",
                                "関連キーワード", "ステータス", "根拠URL", "ユーザーメモ"});
  for (const db::Article& a : articles) {
    text::append_csv_record(
        out,
        {importance_field(a), optional_text(a.published_date), optional_text(a.category),
         optional_text(a.source), a.title, optional_text(a.summary), optional_text(a.hit_keywords),
         optional_text(a.status), optional_text(a.url), optional_text(a.user_memo)});
  }
  return out;
}

QString suggested_csv_name(const QDate& day) {
  return QStringLiteral("Quorvix_法改正_") + day.toString(QStringLiteral("yyyyMMdd")) +
         QStringLiteral(".csv");
}

bool write_file_replacing(const QString& path, const std::string& bytes) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  const auto size = static_cast<qint64>(bytes.size());
  if (file.write(bytes.data(), size) != size) {
    file.cancelWriting();
    return false;
  }
  return file.commit();
}

void MainWindow::_export_csv() {
  QString path =
      _prompts->save_file(this, QStringLiteral("CSV出力"), suggested_csv_name(QDate::currentDate()),
                          {QStringLiteral("CSV ファイル (*.csv)"), QStringLiteral("すべて (*.*)")});
  if (path.isEmpty()) return;
  // The default extension, for a name typed without one.
  if (QFileInfo(path).suffix().isEmpty()) path += QStringLiteral(".csv");
  const QString shown = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());

  // The export holds the records of the last load as they stand, in the store's order.
  if (!write_file_replacing(path, build_articles_csv(*_articles))) {
    _prompts->error(this, QStringLiteral("CSV出力エラー"),
                    QStringLiteral("CSVファイルを書き込めませんでした。\n%1\n\n"
                                   "保存先フォルダーに書き込めるか、同じ名前のファイルが"
                                   "他のアプリ（Excel など）で開かれていないかをご確認のうえ、"
                                   "もう一度お試しください。")
                        .arg(shown));
    return;
  }
  _prompts->info(this, QStringLiteral("CSV出力完了"), QStringLiteral("出力しました：\n") + shown);
}

}  // namespace norta::gui
