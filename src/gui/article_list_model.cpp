/*
 * Table model of the article list. load fetches the filtered ids through call_store and keeps each
 * as an Entry with its load position, and sort_rows reorders those entries by asking the store for
 * the same filters sorted. Cell contents come from shown_row, which answers from the read_ map of
 * converted rows. read_now, set_status, update_row and remove_rows keep read_, rows_ and
 * shown_unread_ in step, and each change to the rows calls drop_page_reads. With no rows the model
 * still reports one row, answered by empty_row_data.
 */
#include "article_list_model.h"

#include <QSize>
#include <QStringList>
#include <algorithm>
#include <chrono>
#include <exception>
#include <mutex>
#include <utility>

#include "main_window_constants.h"
#include "services/deadline.h"
#include "store_wait.h"
#include "style.h"
#include "text_convert.h"

namespace norta::gui {

namespace {

namespace C = main_window;

}  // namespace

// The colours come from the main window's named palette. Slot 0 of deadline_colors_ is an invalid
// QColor, since data only uses a deadline colour when the tone is not 0.
ArticleListModel::ArticleListModel(db::Store store, QObject* parent)
    : QAbstractTableModel(parent),
      store_(std::move(store)),
      mailbox_(std::make_shared<Mailbox>()),
      unread_font_(ui_font(10, true)),
      empty_font_(ui_font(9, false, true)),
      importance_colors_{QColor(C::color("imp_low")), QColor(C::color("imp_mid")),
                         QColor(C::color("imp_high"))},
      muted_(C::color("muted")),
      row_odd_(C::color("row_odd")),
      deadline_colors_{QColor(), QColor(C::color("text")), QColor(C::color("deadline_soon")),
                       QColor(C::color("deadline_urgent")), QColor(C::color("deadline_closed"))} {
  // The mailbox points back at this model, and the destructor clears that pointer under the
  // mailbox's mutex.
  mailbox_->model = this;
}

ArticleListModel::~ArticleListModel() {
  // A page read still under way posts nothing from now on; what it posted before goes with
  // this object.
  const std::lock_guard<std::mutex> lock(mailbox_->mutex);
  mailbox_->model = nullptr;
}

void ArticleListModel::load(const db::ArticleFilters& filters) {
  // The store is read before beginResetModel, so a throw leaves rows_, filters_ and the counts
  // untouched and the view is never left inside a reset.
  db::ArticleIds loaded = call_store(
      store_, [store = store_, filters] { return db::fetch_article_ids(store, filters); });
  beginResetModel();
  rows_.clear();
  rows_.reserve(loaded.ids.size());
  for (std::size_t i = 0; i < loaded.ids.size(); ++i) {
    // Each load_position is the id's index in the store's order, so the third id gets 2. data
    // tints odd positions, and ids_in_load_order sorts back by this value.
    rows_.push_back(Entry{loaded.ids[i], static_cast<std::uint32_t>(i)});
  }
  shown_unread_ = loaded.unread;
  hidden_ = loaded.hidden;
  filters_ = filters;
  // The cache is emptied, so every row is read again after a load.
  read_.clear();
  drop_page_reads();
  endResetModel();
  // The load positions stay the store's order (the tint and the export follow it); a chosen
  // sort then moves the rows.
  if (sort_column_ >= 0) sort_rows(sort_column_, sort_descending_);
}

void ArticleListModel::clear_sort() {
  sort_column_ = -1;
  sort_descending_ = false;
}

void ArticleListModel::sort_rows(int column, bool descending) {
  // An out-of-range column returns without changing the kept sort, so COLUMNS[column] below stays
  // in bounds.
  if (column < 0 || column >= column_count) return;
  sort_column_ = column;
  sort_descending_ = descending;
  if (rows_.empty()) return;
  // The same filters again, ordered by the store; only the rows shown now take part.
  std::unordered_map<std::int64_t, std::uint32_t> shown;
  shown.reserve(rows_.size());
  for (const Entry& e : rows_) shown.emplace(e.id, e.load_position);
  const db::ArticleIds ordered =
      call_store(store_, [store = store_, filters = filters_, column, descending] {
        return db::fetch_article_ids(store, filters, COLUMNS[column].id, descending);
      });

  std::vector<Entry> sorted;
  sorted.reserve(rows_.size());
  // For example, with rows_ holding ids 7, 3, 9 and the store returning 9, 5, 7, 3, id 5 is
  // skipped as not shown, giving 9, 7, 3, each with its own load position.
  for (const std::int64_t id : ordered.ids) {
    const auto it = shown.find(id);
    if (it != shown.end()) sorted.push_back(Entry{id, it->second});
  }
  // A row deleted by someone else since the load keeps its place at the end.
  if (sorted.size() != rows_.size()) {
    std::unordered_map<std::int64_t, bool> placed;
    for (const Entry& e : sorted) placed.emplace(e.id, true);
    for (const Entry& e : rows_) {
      if (!placed.count(e.id)) sorted.push_back(e);
    }
  }

  // The signal must come before persistentIndexList is read and before rows_ is replaced, so the
  // view stores its selection against the old rows.
  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  const QModelIndexList before = persistentIndexList();
  QModelIndexList after;
  after.reserve(before.size());
  if (!before.isEmpty()) {
    std::unordered_map<std::int64_t, int> new_row;
    new_row.reserve(sorted.size());
    for (std::size_t r = 0; r < sorted.size(); ++r) new_row.emplace(sorted[r].id, int(r));
    for (const QModelIndex& index : before) {
      // Each persistent index moves by article id from its old row to that article's new row.
      // Since sorted holds every id of rows_, the lookup finds one.
      after.append(this->index(new_row[rows_[index.row()].id], index.column()));
    }
  }
  rows_ = std::move(sorted);
  // Pages asked for by row number are dropped because those rows now hold other articles.
  drop_page_reads();
  changePersistentIndexList(before, after);
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

std::optional<std::int64_t> ArticleListModel::id_at(int row) const {
  if (row < 0 || row >= static_cast<int>(rows_.size())) return std::nullopt;
  return rows_[row].id;
}

int ArticleListModel::row_of(std::int64_t id) const {
  // This is a linear scan over the listed rows. The empty-state row is not in rows_, so it gives
  // -1.
  for (std::size_t r = 0; r < rows_.size(); ++r) {
    if (rows_[r].id == id) return static_cast<int>(r);
  }
  return -1;
}

QString ArticleListModel::status_of(int row) const {
  const Shown* shown = shown_row(row);
  return shown != nullptr ? shown->cells[status] : QString();
}

void ArticleListModel::read_now(const std::vector<int>& rows) {
  if (!store_.team) return;
  std::vector<std::int64_t> wanted;
  for (const int row : rows) {
    if (row < 0 || row >= static_cast<int>(rows_.size())) continue;
    // Rows already in read_ are skipped, so asking again for the same rows costs no store read.
    if (!read_.count(rows_[row].id)) wanted.push_back(rows_[row].id);
  }
  if (wanted.empty()) return;
  keep_rows(call_store(store_, [store = store_, wanted = std::move(wanted)] {
    return db::fetch_list_rows(store, wanted);
  }));
}

std::vector<bool> ArticleListModel::unread_rows(const std::vector<int>& rows) const {
  std::vector<bool> unread;
  unread.reserve(rows.size());
  for (const int row : rows) {
    const Shown* shown = shown_row(row);
    // A row that is out of range, not read yet, or the empty-state row gives false.
    unread.push_back(shown != nullptr && shown->unread);
  }
  return unread;
}

void ArticleListModel::set_status(const std::vector<int>& rows,
                                  const std::vector<bool>& were_unread, const QString& value) {
  // The new unread mark comes from comparing the written status text with the store's unread
  // status.
  const bool unread_now = value == to_qstring(db::STATUS_UNREAD);
  // A page read before the change may bring the old status.
  drop_page_reads();
  int first = -1;
  int last = -1;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const int row = rows[i];
    if (row < 0 || row >= static_cast<int>(rows_.size())) continue;
    // The count moves only where the mark before the write differs from the new one. Setting two
    // rows to unread when one already was adds 1. Rows beyond were_unread leave the count alone.
    if (i < were_unread.size() && were_unread[i] != unread_now) {
      shown_unread_ += unread_now ? 1 : -1;
    }
    const auto it = read_.find(rows_[row].id);
    // A row not read yet gets nothing here and shows the new status once its page is read from the
    // store.
    if (it != read_.end()) {
      it->second.cells[status] = value;
      it->second.unread = unread_now;
    }
    first = first < 0 ? row : std::min(first, row);
    last = std::max(last, row);
  }
  // One signal covers the lowest to the highest row touched, across all columns, so untouched rows
  // in between are repainted too.
  if (first >= 0) emit dataChanged(index(first, 0), index(last, column_count - 1));
}

bool ArticleListModel::update_row(const db::ListRow& row) {
  const int at = row_of(row.id);
  const auto it = read_.find(row.id);
  if (at < 0 || it == read_.end()) return false;
  Shown shown = to_shown(row);
  // The count moves by one only when the new row's unread mark differs from the cached one.
  if (shown.unread != it->second.unread) shown_unread_ += shown.unread ? 1 : -1;
  it->second = std::move(shown);
  emit dataChanged(index(at, 0), index(at, column_count - 1));
  return true;
}

void ArticleListModel::remove_rows(const std::vector<int>& rows,
                                   const std::vector<bool>& were_unread) {
  // gone marks each row once, so a row named twice is removed and subtracted from the unread count
  // only once.
  std::vector<bool> gone(rows_.size(), false);
  std::size_t gone_count = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const int row = rows[i];
    if (row < 0 || row >= static_cast<int>(rows_.size()) || gone[row]) continue;
    gone[row] = true;
    ++gone_count;
    if (i < were_unread.size() && were_unread[i]) --shown_unread_;
  }
  if (gone_count == 0) return;
  drop_page_reads();
  // When every row goes the model resets instead, because rowCount then reports the single
  // empty-state row, which a plain removal would not match.
  if (gone_count == rows_.size()) {
    // The last rows go: the list turns into its empty state.
    beginResetModel();
    rows_.clear();
    read_.clear();
    shown_unread_ = 0;
    endResetModel();
    return;
  }
  if (gone_count == 1) {
    // The single true entry in gone is the removed row.
    const int row = static_cast<int>(std::find(gone.begin(), gone.end(), true) - gone.begin());
    beginRemoveRows({}, row, row);
    read_.erase(rows_[row].id);
    rows_.erase(rows_.begin() + row);
    endRemoveRows();
    return;
  }
  // Many rows at once: one layout change, so the view keeps the others' selection and place.
  emit layoutAboutToBeChanged({}, QAbstractItemModel::NoLayoutChangeHint);
  // new_row maps each old row to its row after removal, or -1 for a removed row. Persistent
  // indexes on removed rows then become invalid.
  std::vector<int> new_row(rows_.size(), -1);
  std::vector<Entry> kept;
  kept.reserve(rows_.size() - gone_count);
  for (std::size_t r = 0; r < rows_.size(); ++r) {
    if (gone[r]) {
      read_.erase(rows_[r].id);
      continue;
    }
    new_row[r] = static_cast<int>(kept.size());
    kept.push_back(rows_[r]);
  }
  const QModelIndexList before = persistentIndexList();
  QModelIndexList after;
  after.reserve(before.size());
  for (const QModelIndex& i : before) {
    const int r = i.row() < static_cast<int>(new_row.size()) ? new_row[i.row()] : -1;
    after.append(r >= 0 ? index(r, i.column()) : QModelIndex());
  }
  rows_ = std::move(kept);
  // This runs between the two layout signals, so the view's saved selection follows the kept rows
  // to their new places.
  changePersistentIndexList(before, after);
  emit layoutChanged({}, QAbstractItemModel::NoLayoutChangeHint);
}

std::vector<std::int64_t> ArticleListModel::ids_in_load_order() const {
  // The copy leaves the current sort in rows_ untouched. Sorting by load_position restores the
  // last load's order, less any removed rows.
  std::vector<Entry> by_load = rows_;
  std::sort(by_load.begin(), by_load.end(),
            [](const Entry& a, const Entry& b) { return a.load_position < b.load_position; });
  std::vector<std::int64_t> ids;
  ids.reserve(by_load.size());
  for (const Entry& e : by_load) ids.push_back(e.id);
  return ids;
}

// This compares the id with each COLUMNS id in turn.
int ArticleListModel::column_of(std::string_view id) {
  for (int c = 0; c < column_count; ++c) {
    if (id == COLUMNS[c].id) return c;
  }
  return -1;
}

bool ArticleListModel::has_deadline(int row) const {
  const Shown* shown = shown_row(row);
  // A row out of range or not read yet has no Shown entry, so both deadline checks give false for
  // it.
  return shown != nullptr && shown->deadline_tone != static_cast<int>(services::DeadlineTone::none);
}

bool ArticleListModel::deadline_open(int row) const {
  const Shown* shown = shown_row(row);
  return shown != nullptr &&
         shown->deadline_tone != static_cast<int>(services::DeadlineTone::none) &&
         shown->deadline_tone != static_cast<int>(services::DeadlineTone::closed);
}

int ArticleListModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  // An empty list still reports one row, the empty-state row, so the view has a row to style and
  // to draw the empty state over.
  return rows_.empty() ? 1 : static_cast<int>(rows_.size());
}

int ArticleListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : column_count;
}

QVariant ArticleListModel::empty_row_data(int column, int role) const {
  switch (role) {
    case Qt::DisplayRole:
      // The list's panel over this row says why the list is empty, in full at any width.
      return QString();
    case Qt::ForegroundRole:
      return muted_;
    case Qt::FontRole:
      return empty_font_;
    case STYLES_ROLE:
      return QStringList{QStringLiteral("empty_state")};
    case ROW_ID_ROLE:
      return QString::fromLatin1(EMPTY_ROW_ID);
    default:
      return {};
  }
}

QVariant ArticleListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const int column = index.column();
  // Size and alignment depend on COLUMNS alone and are answered before the empty-state check, so
  // the empty row gets them too.
  if (role == Qt::SizeHintRole) return QSize(COLUMNS[column].width, ROW_HEIGHT);
  if (role == Qt::TextAlignmentRole) {
    return COLUMNS[column].centred ? int(Qt::AlignCenter) : int(Qt::AlignLeft | Qt::AlignVCenter);
  }
  if (rows_.empty()) return empty_row_data(column, role);
  const int row = index.row();
  if (row < 0 || row >= static_cast<int>(rows_.size())) return {};
  const Entry& entry = rows_[row];
  // The tint follows the load position, not the current row, so a sort keeps each article's tint.
  const bool odd = entry.load_position % 2 == 1;
  if (role == ROW_ID_ROLE) return QString::number(entry.id);
  if (role == Qt::BackgroundRole) return odd ? QVariant(row_odd_) : QVariant();
  const Shown* shown = shown_row(row);
  // A row not read yet has an id and a tint but answers nothing for the other roles, so it shows
  // empty.
  if (shown == nullptr) return {};
  switch (role) {
    case Qt::DisplayRole:
      return shown->cells[column];
    case Qt::ForegroundRole:
      if (column == deadline && shown->deadline_tone != 0) {
        // deadline_tone indexes deadline_colors_ directly, and tone 0 falls through to the
        // importance colour.
        return deadline_colors_[shown->deadline_tone];
      }
      return importance_colors_[shown->importance_class];
    case Qt::FontRole:
      return shown->unread ? QVariant(unread_font_) : QVariant();
    case DEADLINE_TONE_ROLE:
      return shown->deadline_tone;
    case STYLES_ROLE: {
      static const char* const classes[] = {"imp_low", "imp_mid", "imp_high"};
      QStringList styles{QString::fromLatin1(classes[shown->importance_class])};
      if (shown->unread) styles << QStringLiteral("st_unread");
      if (odd) styles << QStringLiteral("row_odd");
      return styles;
    }
    default:
      return {};
  }
}

QVariant ArticleListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  // Only horizontal headers are answered, and a vertical section gives an empty QVariant.
  if (orientation != Qt::Horizontal || section < 0 || section >= column_count) return {};
  if (role == Qt::DisplayRole) return to_qstring(COLUMNS[section].heading);
  if (role == Qt::TextAlignmentRole) return int(Qt::AlignCenter);
  return {};
}

Qt::ItemFlags ArticleListModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  // The check is only that the index is valid, so the empty-state row is enabled and selectable
  // too.
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

}  // namespace norta::gui
