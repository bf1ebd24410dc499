/*
 * Builds the article list: a tree view over ArticleListModel, the FilterBar above it, a count
 * label and a panel laid over the viewport when no row is shown. Filter changes reach
 * apply_filters, which reloads and then puts back the article that was selected; reload rereads
 * the publisher choices, the rows and the store's totals, between about_to_reload and reloaded.
 * While a store call waits, every reload is parked in pending_reload_ and retried by a timer, the
 * latest kind asked for winning. Sorting keeps one direction flag that flips after each successful
 * sort, and reselecting_ keeps article_selected quiet while a reload restores the selection.
 */
#include "article_list.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHelpEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolTip>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <utility>

#include "article_list_model.h"
#include "calendar_export.h"
#include "filter_bar.h"
#include "folding_label.h"
#include "main_window_constants.h"
#include "prompts.h"
#include "store_wait.h"
#include "style.h"
#include "text_convert.h"
#include "url_opener.h"

namespace norta::gui {

namespace {

namespace C = main_window;

// Shows a cell's whole text as its tooltip when the column is too narrow for it.
class ElidedTipDelegate final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  // Measures the text room the style gives the cell and compares it with the text's pixel width in
  // the cell's own font. For example, a 120-pixel text rectangle with a focus-frame margin of 3
  // gives a margin of 4 and 112 pixels of room, so a 130-pixel title gets its tip.
  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override {
    // Other help events, and calls without an event or view, keep the base behaviour.
    if (event == nullptr || view == nullptr || event->type() != QEvent::ToolTip) {
      return QStyledItemDelegate::helpEvent(event, view, option, index);
    }
    QStyleOptionViewItem cell = option;
    // Fills the copy with this index's text and font from the model, which the bare option does
    // not carry.
    initStyleOption(&cell, index);
    const QStyle* style = view->style();
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, &cell, view) + 1;
    const int room =
        style->subElementRect(QStyle::SE_ItemViewItemText, &cell, view).width() - 2 * margin;
    if (!cell.text.isEmpty() && QFontMetrics(cell.font).horizontalAdvance(cell.text) > room) {
      QToolTip::showText(event->globalPos(), cell.text, view->viewport(), option.rect);
    } else {
      QToolTip::hideText();
    }
    // Answers true even after hiding, so the base delegate never shows its own tip for a text that
    // fits.
    return true;
  }
};

}  // namespace

ArticleList::ArticleList(db::Store store, Prompts* prompts, QWidget* dialog_parent, QObject* parent)
    : QObject(parent), store_(std::move(store)), prompts_(prompts), dialog_parent_(dialog_parent) {
  // In a narrow window the count text folds onto two lines rather than being cut.
  count_label_ = styled_label(QStringLiteral("表示 0件 / 全0件"), ui_font(9),
                              QLatin1String(C::LIGHT_BLUE), new FoldingLabel);
  count_label_->setObjectName(QStringLiteral("count"));
  // The filter bar reads publisher choices from the same store the list loads from.
  filter_bar_ = new FilterBar(store_, this);
  connect(filter_bar_, &FilterBar::changed, this, &ArticleList::apply_filters);
  connect(filter_bar_, &FilterBar::first_result_wanted, this, &ArticleList::go_to_first_result);
  // build_view must come before the menu and the empty panel, which both hang on view_ and its
  // viewport.
  build_view();
  build_context_menu();
  build_empty_panel();
}

void ArticleList::build_view() {
  model_ = new ArticleListModel(store_, this);
  view_ = new QTreeView;
  view_->setObjectName(QStringLiteral("article_list"));
  view_->setModel(model_);
  view_->setRootIsDecorated(false);
  view_->setItemsExpandable(false);
  view_->setUniformRowHeights(true);
  view_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  view_->setSelectionBehavior(QAbstractItemView::SelectRows);
  view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view_->setAllColumnsShowFocus(true);
  view_->setSortingEnabled(false);
  view_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  QHeaderView* heading = view_->header();
  heading->setSectionsClickable(true);
  heading->setSortIndicatorShown(false);
  heading->setHighlightSections(false);
  heading->setMinimumSectionSize(40);
  heading->setDefaultAlignment(Qt::AlignCenter);
  // The title takes whatever the other columns leave, so every column stays in view without a
  // horizontal scroll bar; the others keep their widths unless the user drags them.
  heading->setStretchLastSection(false);
  // Starting widths come from the model's column table; only the title column stretches.
  for (int c = 0; c < ArticleListModel::column_count; ++c) {
    heading->resizeSection(c, ArticleListModel::COLUMNS[c].width);
    heading->setSectionResizeMode(
        c, c == ArticleListModel::title ? QHeaderView::Stretch : QHeaderView::Interactive);
  }
  view_->setItemDelegate(new ElidedTipDelegate(view_));
  // A heading click sorts by that column's id; the indicator stays hidden until
  // show_sort_indicator turns it on.
  connect(heading, &QHeaderView::sectionClicked, this, [this](int section) {
    if (section >= 0 && section < ArticleListModel::column_count) {
      sort_by(ArticleListModel::COLUMNS[section].id);
    }
  });
  // Both a selection change and a move of the current row report the article; on_select works out
  // which article from the selection itself.
  connect(view_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &ArticleList::on_select);
  connect(view_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          &ArticleList::on_select);
  connect(view_, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
    // A double click on the empty-state row, which has no id, opens nothing.
    if (model_->id_at(index.row())) open_current_article();
  });
  // Keys and keyboard context-menu events on the view go to eventFilter first.
  view_->installEventFilter(this);
}

void ArticleList::build_empty_panel() {
  // As a child of the viewport the panel lies over the rows; the viewport's resize events, caught
  // in eventFilter, keep it sized.
  empty_panel_ = new QWidget(view_->viewport());
  empty_panel_->setObjectName(QStringLiteral("empty_panel"));
  auto* column = new QVBoxLayout(empty_panel_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);
  empty_text_ = new QLabel;
  empty_text_->setObjectName(QStringLiteral("empty_text"));
  // The whole text at any width: it folds rather than being cut.
  empty_text_->setWordWrap(true);
  empty_text_->setFont(ui_font(9, false, true));
  empty_text_->setStyleSheet(
      QStringLiteral("color: %1; background: transparent;").arg(C::color("muted")));
  column->addWidget(empty_text_);
  clear_filters_button_ = new QPushButton(QString::fromUtf8(C::CLEAR_FILTERS_TEXT));
  clear_filters_button_->setObjectName(QStringLiteral("clear_filters"));
  clear_filters_button_->setFont(ui_font(9));
  clear_filters_button_->setCursor(Qt::PointingHandCursor);
  connect(clear_filters_button_, &QPushButton::clicked, this, &ArticleList::clear_filters);
  column->addWidget(clear_filters_button_, 0, Qt::AlignLeft);
  column->addStretch(1);
  empty_panel_->hide();
  view_->viewport()->installEventFilter(this);
}

// An empty store has no filter to blame, so the clear button hides then.
void ArticleList::show_empty_panel(bool store_empty) {
  empty_text_->setText(QString::fromUtf8(store_empty ? C::EMPTY_STATE_TEXT : C::NO_MATCH_TEXT));
  clear_filters_button_->setVisible(!store_empty);
  place_empty_panel();
  empty_panel_->show();
}

void ArticleList::place_empty_panel() {
  // Over the blank empty-state row and below it, inside the list's margins.
  constexpr int MARGIN = 14;
  // Insets the viewport by 14 pixels at the sides and 10 at top and bottom: a 600 by 400 viewport
  // gives a 572 by 380 panel at (14, 10).
  const QRect room = view_->viewport()->rect().adjusted(MARGIN, 10, -MARGIN, -10);
  empty_panel_->setGeometry(room);
}

void ArticleList::apply_filters() {
  // A parked reload of the same kind runs later and puts the selection back then.
  if (defer_reload(Reload::keeping_selection)) return;
  // Taken before reload, which replaces the rows and loses the selection.
  const std::optional<std::int64_t> selected = selected_id();
  reload();
  // Row is -1 when nothing was selected or the filters now hide that article; the list then opens
  // at its top.
  const int row = selected ? model_->row_of(*selected) : -1;
  if (row < 0) {
    view_->scrollToTop();
    return;
  }
  const QModelIndex index = model_->index(row, 0);
  // Set around the call so on_select does not announce an article the pane already shows.
  reselecting_ = true;
  view_->selectionModel()->setCurrentIndex(
      index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  reselecting_ = false;
  view_->scrollTo(index, QAbstractItemView::PositionAtCenter);
}

void ArticleList::clear_filters() {
  filter_bar_->clear();
  apply_filters();
  // Only asked after the reload, when the cleared filters still show nothing although hidden
  // articles exist.
  if (model_->is_empty_state() && model_->hidden_count() > 0) {
    // Only articles out of scope are stored: showing nothing would leave the user where he was.
    filter_bar_->show_out_of_scope();
  }
}

// Each step is tried only when the one before did not list the article: first the filters are
// cleared, then out-of-scope articles are shown.
bool ArticleList::select_article(std::int64_t id) {
  if (!is_listed(id)) clear_filters();
  if (!is_listed(id)) filter_bar_->show_out_of_scope();  // hidden as 対象外 alone
  if (!is_listed(id)) return false;
  select_ids({id});
  view_->setFocus(Qt::OtherFocusReason);
  return true;
}

// The pending search runs first, so row 0 is the first result of the typed text.
void ArticleList::go_to_first_result() {
  filter_bar_->flush_search();
  if (model_->is_empty_state()) return;
  const QModelIndex first = model_->index(0, 0);
  view_->setFocus(Qt::TabFocusReason);
  view_->selectionModel()->setCurrentIndex(
      first, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  view_->scrollToTop();
}

// sort_column stays empty when the rows are in the store's order; a width is saved for every
// column, the stretched title too.
ListState ArticleList::state() const {
  ListState state;
  filter_bar_->save_to(state);
  state.sort_descending = model_->sort_descending();
  if (model_->sort_column() >= 0) {
    state.sort_column = QLatin1String(ArticleListModel::COLUMNS[model_->sort_column()].id);
  }
  for (int c = 0; c < ArticleListModel::column_count; ++c) {
    state.column_widths.push_back(view_->header()->sectionSize(c));
  }
  return state;
}

void ArticleList::restore(const ListState& state) {
  filter_bar_->restore(state);
  const int column = ArticleListModel::column_of(to_utf8(state.sort_column));
  if (column >= 0) {
    // The flag is kept opposite to the restored direction, so the next heading click reverses it.
    model_->sort_rows(column, state.sort_descending);  // no rows yet: only the order is set
    sort_descending_ = !state.sort_descending;
    show_sort_indicator();
  }
  QHeaderView* heading = view_->header();
  for (int c = 0; c < ArticleListModel::column_count; ++c) {
    // A shorter saved list restores only the columns it has.
    if (c >= static_cast<int>(state.column_widths.size())) break;
    if (heading->sectionResizeMode(c) == QHeaderView::Stretch) continue;
    const int width = state.column_widths[static_cast<std::size_t>(c)];
    // The stretched title column is skipped, and widths below the 40-pixel minimum or above 2000
    // are ignored: a saved 30 keeps the default, 150 is applied.
    if (width >= heading->minimumSectionSize() && width <= 2000) heading->resizeSection(c, width);
  }
}

bool ArticleList::defer_reload(Reload kind) {
  if (!store_waiting()) return false;
  // Asked for by a timer or a run's end while another call waits: the rows that call works on
  // stay as they are until it is answered, and the latest reload asked for runs then.
  const bool scheduled = pending_reload_.has_value();
  // Only the first parked request starts the timer; later ones just replace the kind.
  pending_reload_ = kind;
  if (!scheduled) retry_pending_reload();
  return true;
}

void ArticleList::retry_pending_reload() {
  // Retries every DEFERRED_RELOAD_RETRY_MS while a store call waits; the pending kind is cleared
  // before running, so a reload asked for during the run can park itself again.
  QTimer::singleShot(DEFERRED_RELOAD_RETRY_MS, this, [this] {
    if (!pending_reload_) return;
    if (store_waiting()) {
      retry_pending_reload();
      return;
    }
    const Reload kind = *pending_reload_;
    pending_reload_.reset();
    kind == Reload::keeping_selection ? apply_filters() : reload();
  });
}

// reloaded is emitted only when the whole read succeeded; about_to_reload has gone out either way.
void ArticleList::reload() {
  if (defer_reload(Reload::plain)) return;
  emit about_to_reload();
  try {
    filter_bar_->refresh_source_choices();
    load_rows();
    refresh_counts();
    emit reloaded();
  } catch (const std::exception&) {
    // The list stays as it was; the raw engine message is not for the user.
    if (prompts_ != nullptr) {
      // prompts_ may be null; the error is then dropped and the old rows stay.
      prompts_->error(dialog_parent_, QStringLiteral("一覧の読み込みエラー"),
                      QStringLiteral("記事の一覧を読み込めませんでした。\n"
                                     "しばらく時間をおいてから、もう一度お試しください。"));
    }
  }
}

void ArticleList::load_rows() {
  const db::ArticleFilters filters = filter_bar_->filters();
  model_->load(filters);
  const QString search = to_qstring(filters.search);
  // search_applied fires only when the trimmed search text actually changed.
  if (search == applied_search_) return;
  applied_search_ = search;
  emit search_applied(applied_search_);
}

// With reread false the totals_ kept from the last read, as moved by status changes, are shown
// without asking the store.
void ArticleList::refresh_counts(bool reread) {
  if (reread) {
    totals_ = call_store(store_, [store = store_] { return db::count_list_totals(store); });
  }
  const db::ListTotals& totals = totals_;
  // The search stands right after the shown count: 表示 12件（検索：下請法） / 全…
  const QString searched =
      applied_search_.isEmpty() ? QString() : QStringLiteral("（検索：%1）").arg(applied_search_);
  const std::int64_t hidden = model_->hidden_count();
  const QString out_of_scope =
      hidden > 0 ? QStringLiteral("（対象外 %1件を非表示）").arg(QString::number(hidden))
                 : QString();
  // An empty store points the user to the update check; otherwise the filters matched nothing and
  // the hidden out-of-scope count is named.
  if (model_->is_empty_state()) {
    show_empty_panel(totals.total == 0);
    count_label_->setText(
        totals.total == 0
            ? QStringLiteral("表示 0件%1 / 全0件 — 更新確認を押してください").arg(searched)
            : QStringLiteral("表示 0件%1 / 全%2件 — フィルター条件に一致なし%3")
                  .arg(searched, QString::number(totals.total), out_of_scope));
    return;
  }
  empty_panel_->hide();
  // One pass over the pattern: a "%1" typed into the search box stays text.
  count_label_->setText(QStringLiteral("表示 %1件%2 / 全%3件（未読 %4件 / 全未読 %5件）%6")
                            .arg(QString::number(model_->shown_count()), searched,
                                 QString::number(totals.total),
                                 QString::number(model_->shown_unread()),
                                 QString::number(totals.unread), out_of_scope));
}

void ArticleList::show_count_text(const QString& text) {
  count_label_->setText(text);
}

// The indicator and the flag move only after a successful sort: from false, a click sorts
// ascending and leaves the flag true, so the next click sorts descending.
void ArticleList::sort_by(std::string_view column_id) {
  const int column = ArticleListModel::column_of(column_id);
  if (column < 0) return;
  try {
    model_->sort_rows(column, sort_descending_);
  } catch (const std::exception&) {
    // The flag is left as it was, so the next click tries the same direction again.
    return;  // the rows keep their order
  }
  show_sort_indicator();
  sort_descending_ = !sort_descending_;
}

void ArticleList::show_sort_indicator() {
  QHeaderView* heading = view_->header();
  const int column = model_->sort_column();
  heading->setSortIndicatorShown(column >= 0);
  if (column >= 0) {
    heading->setSortIndicator(column,
                              model_->sort_descending() ? Qt::DescendingOrder : Qt::AscendingOrder);
  }
}

// Rows without an article id, such as the empty-state row, are left out; sorting gives
// top-to-bottom order.
std::vector<int> ArticleList::selected_rows() const {
  std::vector<int> rows;
  for (const QModelIndex& index : view_->selectionModel()->selectedRows()) {
    if (model_->id_at(index.row())) rows.push_back(index.row());
  }
  std::sort(rows.begin(), rows.end());
  return rows;
}

// The current row wins when it is selected; otherwise the topmost selected row answers.
std::optional<std::int64_t> ArticleList::selected_id() const {
  const QItemSelectionModel* selection = view_->selectionModel();
  const QModelIndex current = selection->currentIndex();
  if (current.isValid() && selection->isRowSelected(current.row())) {
    return model_->id_at(current.row());
  }
  const std::vector<int> rows = selected_rows();
  if (rows.empty()) return std::nullopt;
  return model_->id_at(rows.front());
}

std::vector<std::int64_t> ArticleList::selected_ids() const {
  std::vector<std::int64_t> ids;
  // selected_rows keeps only rows with an id, so each id_at here holds a value.
  for (const int row : selected_rows()) ids.push_back(*model_->id_at(row));
  return ids;
}

// Clamps into the shown rows: with 10 rows, 12 selects row 9; with none, last is -1 and nothing
// happens.
void ArticleList::select_row_at(int row) {
  const int last = static_cast<int>(model_->shown_count()) - 1;
  if (last < 0) return;
  const QModelIndex index = model_->index(std::clamp(row, 0, last), 0);
  view_->selectionModel()->setCurrentIndex(
      index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  view_->scrollTo(index);
}

std::vector<std::int64_t> ArticleList::ids_in_load_order() const {
  return model_->ids_in_load_order();
}

std::int64_t ArticleList::shown_count() const {
  return model_->shown_count();
}

void ArticleList::on_select() {
  if (reselecting_) return;
  // An empty-state row gives no id and no signal.
  if (const auto id = selected_id()) emit article_selected(*id);
}

}  // namespace norta::gui
