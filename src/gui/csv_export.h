#pragma once
#include <QDate>
#include <QString>
#include <string>
#include <vector>

#include "db/records.h"

// The CSV export of the article list.
namespace norta::gui {

// The file's bytes: the UTF-8 byte-order mark, the heading record, then one record per article
// in the given order, each ended by CR LF.
std::string build_articles_csv(const std::vector<db::Article>& articles);

// "Quorvix_法改正_" followed by the day as YYYYMMDD and ".csv".
QString suggested_csv_name(const QDate& day);

// Writes the bytes through a temporary file in the same folder that replaces `path` only once
// everything is written; on any failure the earlier file, if any, is left as it was.
bool write_file_replacing(const QString& path, const std::string& bytes);

}  // namespace norta::gui
