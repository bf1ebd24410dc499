#pragma once
#include <QDate>
#include <QString>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "db/database.h"

// The CSV export of the article list.
namespace norta::gui {

// Appends one record per article, each ended by CR LF.
void append_article_records(std::string& out, const std::vector<db::Article>& articles);
// The file's bytes: the UTF-8 byte-order mark, the heading record, then one record per article
// in the given order.
std::string build_articles_csv(const std::vector<db::Article>& articles);

// "Quorvix_法改正_" followed by the day as YYYYMMDD and ".csv".
QString suggested_csv_name(const QDate& day);

// Writes the articles with these ids, in this order, read from the store a page at a time,
// through a temporary file in the same folder that replaces `path` only once everything is
// written; on any failure the earlier file, if any, is left as it was.
bool write_articles_csv(const QString& path, const db::Store& store,
                        std::span<const std::int64_t> ids);

}  // namespace norta::gui
