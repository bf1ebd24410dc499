// What the window remembers between starts (size, position, divider, the list's filters, sort
// and widths) and how it keeps inside a screen.
#include <QByteArray>
#include <QRect>
#include <QSplitter>
#include <QStringList>
#include <algorithm>
#include <array>
#include <chrono>
#include <utility>
#include <vector>

#include "article_list.h"
#include "main_window.h"
#include "services/settings.h"
#include "text_convert.h"

namespace norta::gui {

namespace {

// Writes the numbers comma-separated with no spaces, so {300, 120} becomes "300,120"; an empty
// vector gives an empty string, which split_numbers reads back as an empty vector.
QString joined(const std::vector<int>& values) {
  QStringList parts;
  for (const int v : values) parts << QString::number(v);
  return parts.join(QLatin1Char(','));
}

// Reads what joined writes: empty parts are skipped and each part is trimmed, so "300,,120" gives
// {300, 120}. A part that is not an int, even one of only spaces as in "300, ,120", discards the
// whole list and returns empty, so callers never get half a list.
std::vector<int> split_numbers(const QString& text) {
  std::vector<int> values;
  for (const QString& part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
    bool ok = false;
    const int v = part.trimmed().toInt(&ok);
    if (!ok) return {};
    values.push_back(v);
  }
  return values;
}

}  // namespace

namespace {
constexpr std::chrono::milliseconds SAVE_STATE_WAIT{500};
}  // namespace

void MainWindow::save_state() {
  const ListState list = list_->state();
  // The same eleven keys restore_state reads; the sort goes in as column:desc or column:asc, or as
  // empty when no column is sorted, and each flag as the text true or false.
  const std::array<std::pair<const char*, QString>, 11> values = {{
      {services::WINDOW_GEOMETRY_KEY, QString::fromLatin1(saveGeometry().toBase64())},
      {services::WINDOW_SPLIT_KEY, joined({split_->sizes().value(0), split_->sizes().value(1)})},
      {services::LIST_COLUMN_WIDTHS_KEY, joined(list.column_widths)},
      {services::LIST_SORT_KEY,
       list.sort_column.isEmpty()
           ? QString()
           : list.sort_column +
                 (list.sort_descending ? QStringLiteral(":desc") : QStringLiteral(":asc"))},
      {services::FILTER_STATUS_KEY, list.status},
      {services::FILTER_IMPORTANCE_KEY, list.importance},
      {services::FILTER_SOURCE_TYPE_KEY, list.source_type},
      {services::FILTER_SOURCE_KEY, list.source},
      {services::FILTER_HIDE_LOW_KEY,
       list.hide_low ? QStringLiteral("true") : QStringLiteral("false")},
      {services::FILTER_OPEN_ONLY_KEY,
       list.open_only ? QStringLiteral("true") : QStringLiteral("false")},
      {services::FILTER_SHOW_OUT_OF_SCOPE_KEY,
       list.show_out_of_scope ? QStringLiteral("true") : QStringLiteral("false")},
  }};
  // The store takes UTF-8 strings, so every value is converted here.
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const auto& [key, value] : values) pairs.emplace_back(key, to_utf8(value));
  // Another program may hold the store locked; the window closes without waiting long for it.
  db::BusyWait wait;
  // The deadline is 500 ms from now.
  wait.deadline = std::chrono::steady_clock::now() + SAVE_STATE_WAIT;
  try {
    db::set_app_states(store_, pairs, wait);
  } catch (const std::exception&) {
    // The next start opens as this one did; nothing to tell the user while the window closes.
  }
}

void MainWindow::restore_state() {
  std::unordered_map<std::string, QString> stored;
  try {
    for (const char* key :
         {services::WINDOW_GEOMETRY_KEY, services::WINDOW_SPLIT_KEY,
          services::LIST_COLUMN_WIDTHS_KEY, services::LIST_SORT_KEY, services::FILTER_STATUS_KEY,
          services::FILTER_IMPORTANCE_KEY, services::FILTER_SOURCE_TYPE_KEY,
          services::FILTER_SOURCE_KEY, services::FILTER_HIDE_LOW_KEY,
          services::FILTER_OPEN_ONLY_KEY, services::FILTER_SHOW_OUT_OF_SCOPE_KEY}) {
      // Every key is read before anything is applied, so one failed read leaves the window as it
      // was built instead of half restored.
      stored[key] = to_qstring(db::get_app_state(store_, key));
    }
  } catch (const std::exception&) {
    return;  // a first start's layout
  }
  ListState list;
  list.status = stored[services::FILTER_STATUS_KEY];
  list.importance = stored[services::FILTER_IMPORTANCE_KEY];
  list.source_type = stored[services::FILTER_SOURCE_TYPE_KEY];
  list.source = stored[services::FILTER_SOURCE_KEY];
  // Only the exact text true turns a flag on; a missing or empty value reads as false.
  list.hide_low = stored[services::FILTER_HIDE_LOW_KEY] == QStringLiteral("true");
  list.open_only = stored[services::FILTER_OPEN_ONLY_KEY] == QStringLiteral("true");
  list.show_out_of_scope = stored[services::FILTER_SHOW_OUT_OF_SCOPE_KEY] == QStringLiteral("true");
  // A value of the form name:desc gives that column, sorted descending; an empty value, a
  // direction other than asc or desc, or a name that itself contains a colon leaves the sort as
  // ListState's default.
  const QStringList sort = stored[services::LIST_SORT_KEY].split(QLatin1Char(':'));
  if (sort.size() == 2 && (sort[1] == QStringLiteral("asc") || sort[1] == QStringLiteral("desc"))) {
    list.sort_column = sort[0];
    list.sort_descending = sort[1] == QStringLiteral("desc");
  }
  // Empty when the stored widths are missing or have any part that is not a number.
  list.column_widths = split_numbers(stored[services::LIST_COLUMN_WIDTHS_KEY]);
  list_->restore(list);

  const QByteArray geometry =
      QByteArray::fromBase64(stored[services::WINDOW_GEOMETRY_KEY].toLatin1());
  // Missing or broken base64 decodes to nothing, and the geometry is then left as built.
  if (!geometry.isEmpty()) restoreGeometry(geometry);
  const std::vector<int> split = split_numbers(stored[services::WINDOW_SPLIT_KEY]);
  // The split is only remembered here and not applied; a pair with a 0, as saved from a splitter
  // with a pane missing, is dropped.
  if (split.size() == 2 && split[0] > 0 && split[1] > 0) remembered_split_ = {split[0], split[1]};
}

void MainWindow::fit_into(const QRect& available) {
  if (!available.isValid()) return;
  // The minimum is 900 by 600 but never more than the area: on an 800 by 560 area it becomes 800
  // by 560, so the window can still fit.
  setMinimumSize(std::min(900, available.width()), std::min(600, available.height()));
  QRect frame = geometry();
  // The frame first shrinks to the area's size, so the clamp bounds below never cross.
  frame.setSize(frame.size().boundedTo(available.size()));
  if (!available.contains(frame)) {
    // On an area from 0 to 1919 wide, a frame 800 wide at left 1500 moves to left 1120, with its
    // right edge at 1919.
    frame.moveLeft(
        std::clamp(frame.left(), available.left(), available.right() - frame.width() + 1));
    frame.moveTop(
        std::clamp(frame.top(), available.top(), available.bottom() - frame.height() + 1));
  }
  setGeometry(frame);
}

}  // namespace norta::gui
