/*
 * Turns an article's deadline into an iCalendar file that the user saves where they choose.
 * services::deadline_calendar_file builds the bytes first, and the save dialog opens only when it
 * returns some. The dialog proposes the name from suggested_ics_name inside the Documents folder.
 * QSaveFile then writes the file, and the user is told either the saved path or that writing
 * failed.
 */
#include "calendar_export.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <chrono>

#include "prompts.h"
#include "services/calendar_file.h"
#include "text_convert.h"

namespace norta::gui {

QString suggested_ics_name(const db::Article& article) {
  // substr(0, 10) keeps the day part of a deadline of the form YYYY-MM-DD…, and removing the
  // dashes leaves YYYYMMDD; an empty deadline gives "Quorvix_締切_.ics".
  QString day = to_qstring(article.deadline.value_or("").substr(0, 10));
  day.remove(QLatin1Char('-'));
  return QStringLiteral("Quorvix_締切_") + day + QStringLiteral(".ics");
}

void export_deadline_calendar(Prompts& prompts, QWidget* parent, const db::Article& article) {
  const auto bytes = services::deadline_calendar_file(
      services::DeadlineEvent{article.title, article.url.value_or(""),
                              article.deadline.value_or("")},
      std::chrono::system_clock::now());
  // Without file bytes there is nothing to save, so no dialog opens and nothing is written.
  if (!bytes) return;
  // The dialog opens in the user's Documents folder, as the CSV export's does.
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  const QString suggested = suggested_ics_name(article);
  QString path = prompts.save_file(
      parent, QString::fromUtf8(ADD_TO_CALENDAR),
      documents.isEmpty() ? suggested : QDir(documents).filePath(suggested),
      {QStringLiteral("iCalendar ファイル (*.ics)"), QStringLiteral("すべて (*.*)")});
  if (path.isEmpty()) return;
  // Only a name with no suffix at all gets ".ics"; a name typed with any other suffix is kept as
  // it is.
  if (QFileInfo(path).suffix().isEmpty()) path += QStringLiteral(".ics");
  // Computed before writing so the error and success messages show the same absolute, native-style
  // path.
  const QString shown = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());

  QSaveFile file(path);
  const auto size = static_cast<qint64>(bytes->size());
  // The && chain stops at the first failing step, so commit, which replaces the target, runs only
  // after every byte was written.
  const bool written =
      file.open(QIODevice::WriteOnly) && file.write(bytes->data(), size) == size && file.commit();
  if (!written) {
    // Discards the temporary file, so a file already at that path stays untouched.
    file.cancelWriting();
    prompts.error(parent, QStringLiteral("カレンダー出力エラー"),
                  QStringLiteral("カレンダーファイルを書き込めませんでした。\n%1\n\n"
                                 "保存先フォルダーに書き込めるかをご確認のうえ、"
                                 "もう一度お試しください。")
                      .arg(shown));
    return;
  }
  prompts.info(parent, QStringLiteral("カレンダー出力完了"),
               QStringLiteral("出力しました：\n") + shown +
                   QStringLiteral("\n\nOutlook や Google カレンダーに読み込んでください。"));
}

}  // namespace norta::gui
