#include "article_list_model.h"

#include <QSize>
#include <QStringList>
#include <algorithm>
#include <charconv>
#include <numeric>

#include "main_window_constants.h"
#include "style.h"

namespace norta::gui {

namespace {

using C = MainWindowConstants;

constexpr std::string_view UNREAD = "未読";

std::string_view optional_text(const std::optional<std::string>& value) {
  return value ? std::string_view(*value) : std::string_view();
}

std::int64_t importance_of(const db::Article& article) {
  return article.importance.value_or(2);
}

// 0 imp_low, 1 imp_mid, 2 imp_high.
int importance_class(const db::Article& article) {
  switch (importance_of(article)) {
    case 3:
      return 2;
    case 2:
      return 1;
    default:
      return 0;
  }
}

bool is_unread(const db::Article& article) {
  return article.status.has_value() && *article.status == UNREAD;
}

QString from_utf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

ArticleListModel::ArticleListModel(QObject* parent)
    : QAbstractTableModel(parent),
      articles_(std::make_shared<const std::vector<db::Article>>()),
      unread_font_(ui_font(10, true)),
      empty_font_(ui_font(9, false, true)),
      importance_colors_{QColor(C::color("imp_low")), QColor(C::color("imp_mid")),
                         QColor(C::color("imp_high"))},
      muted_(C::color("muted")),
      row_odd_(C::color("row_odd")) {}

void ArticleListModel::set_articles(std::shared_ptr<const std::vector<db::Article>> articles) {
  beginResetModel();
  articles_ = articles ? std::move(articles) : std::make_shared<const std::vector<db::Article>>();
  order_.resize(articles_->size());
  std::iota(order_.begin(), order_.end(), 0U);
  empty_state_ = articles_->empty();
  endResetModel();
}

int ArticleListModel::column_of(std::string_view id) {
  for (int c = 0; c < column_count; ++c) {
    if (id == COLUMNS[c].id) return c;
  }
  return -1;
}

std::string_view ArticleListModel::cell_text(const db::Article& article, int column) {
  switch (column) {
    case importance: {
      const char* mark = C::importance_mark(importance_of(article));
      return mark != nullptr ? mark : C::importance_mark(2);
    }
    case date:
      return optional_text(article.published_date);
    case category:
      return optional_text(article.category);
    case source:
      return optional_text(article.source);
    case title:
      return article.title;
    case keywords:
      return optional_text(article.hit_keywords);
    case status:
      return article.status ? std::string_view(*article.status) : UNREAD;
    default:
      return {};
  }
}

void ArticleListModel::sort_rows(int column, bool descending) {
  if (empty_state_ || column < 0 || column >= column_count) return;
  const auto& records = *articles_;
  // Byte order of UTF-8 is code-point order, so the stored texts compare as they are.
  std::vector<std::string_view> keys(records.size());
  for (std::size_t i = 0; i < records.size(); ++i) keys[i] = cell_text(records[i], column);

  // Ids compare as text ("10" before "9"); written out once, not at every comparison.
  struct IdText {
    char digits[24];
    std::uint8_t length;
    std::string_view view() const { return {digits, length}; }
  };
  std::vector<IdText> ids(records.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    const auto end =
        std::to_chars(ids[i].digits, ids[i].digits + sizeof ids[i].digits, records[i].id).ptr;
    ids[i].length = static_cast<std::uint8_t>(end - ids[i].digits);
  }
  auto less = [&](std::uint32_t a, std::uint32_t b) {
    const int c = keys[a].compare(keys[b]);
    if (c != 0) return c < 0;
    return ids[a].view() < ids[b].view();
  };

  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  const QModelIndexList before = persistentIndexList();
  std::vector<std::uint32_t> old_order = order_;
  if (descending) {
    std::sort(order_.begin(), order_.end(), [&](auto a, auto b) { return less(b, a); });
  } else {
    std::sort(order_.begin(), order_.end(), less);
  }
  if (!before.isEmpty()) {
    std::vector<int> new_row_of(order_.size());
    for (std::size_t r = 0; r < order_.size(); ++r) new_row_of[order_[r]] = static_cast<int>(r);
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& index : before) {
      after.append(this->index(new_row_of[old_order[index.row()]], index.column()));
    }
    changePersistentIndexList(before, after);
  }
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

std::ptrdiff_t ArticleListModel::record_index(int row) const {
  if (empty_state_ || row < 0 || row >= static_cast<int>(order_.size())) return -1;
  return order_[row];
}

QString ArticleListModel::row_id(int row) const {
  if (empty_state_) return row == 0 ? QString::fromLatin1(EMPTY_ROW_ID) : QString();
  const auto i = record_index(row);
  return i < 0 ? QString() : QString::number((*articles_)[i].id);
}

int ArticleListModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  return empty_state_ ? 1 : static_cast<int>(order_.size());
}

int ArticleListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : column_count;
}

QVariant ArticleListModel::empty_row_data(int column, int role) const {
  switch (role) {
    case Qt::DisplayRole:
      return column == title ? QString::fromUtf8(C::EMPTY_STATE_TEXT) : QString();
    case Qt::ForegroundRole:
      return muted_;
    case Qt::FontRole:
      return empty_font_;
    case StylesRole:
      return QStringList{QStringLiteral("empty_state")};
    case RowIdRole:
      return QString::fromLatin1(EMPTY_ROW_ID);
    default:
      return {};
  }
}

QVariant ArticleListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const int column = index.column();
  if (role == Qt::SizeHintRole) return QSize(COLUMNS[column].width, ROW_HEIGHT);
  if (role == Qt::TextAlignmentRole) {
    return COLUMNS[column].centred ? int(Qt::AlignCenter) : int(Qt::AlignLeft | Qt::AlignVCenter);
  }
  if (empty_state_) return empty_row_data(column, role);
  const auto i = record_index(index.row());
  if (i < 0) return {};
  const db::Article& article = (*articles_)[i];
  switch (role) {
    case Qt::DisplayRole:
      return from_utf8(cell_text(article, column));
    case Qt::ForegroundRole:
      return importance_colors_[importance_class(article)];
    case Qt::FontRole:
      return is_unread(article) ? QVariant(unread_font_) : QVariant();
    case Qt::BackgroundRole:
      return (i % 2 == 1) ? QVariant(row_odd_) : QVariant();
    case RowIdRole:
      return QString::number(article.id);
    case StylesRole: {
      static const char* const classes[] = {"imp_low", "imp_mid", "imp_high"};
      QStringList styles{QString::fromLatin1(classes[importance_class(article)])};
      if (is_unread(article)) styles << QStringLiteral("st_unread");
      if (i % 2 == 1) styles << QStringLiteral("row_odd");
      return styles;
    }
    default:
      return {};
  }
}

QVariant ArticleListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= column_count) return {};
  if (role == Qt::DisplayRole) return QString::fromUtf8(COLUMNS[section].heading);
  if (role == Qt::TextAlignmentRole) return int(Qt::AlignCenter);
  return {};
}

Qt::ItemFlags ArticleListModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

}  // namespace norta::gui
