#pragma once
#include <QString>

#include "db/database.h"

class QWidget;

// 「カレンダーに追加」: a call's deadline written as an .ics file through the save dialog.
namespace norta::gui {

class Prompts;

inline constexpr const char* ADD_TO_CALENDAR = "カレンダーに追加";

// "Quorvix_締切_" followed by the deadline's day as YYYYMMDD and ".ics".
QString suggested_ics_name(const db::Article& article);

// Asks where to save and writes the file; tells the user where it went or that it could not be
// written. An article without a readable deadline, or a cancelled dialog, writes nothing.
void export_deadline_calendar(Prompts& prompts, QWidget* parent, const db::Article& article);

}  // namespace norta::gui
