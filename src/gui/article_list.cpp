#include "article_list.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHelpEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>
#include <QSignalBlocker>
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
#include "folding_label.h"
#include "main_window_constants.h"
#include "prompts.h"
#include "style.h"
#include "text_convert.h"
#include "url_opener.h"

namespace norta::gui {

namespace {

using C = MainWindowConstants;

// The search waits this long after the last key before the list reloads.
constexpr int SEARCH_DELAY_MS = 150;

// Menu positions 0 to 3: the status each sets and its label.
constexpr std::array<std::pair<const char*, const char*>, 4> STATUS_ENTRIES = {{
    {"未読", "未読にする"},
    {"確認済み", "確認済みにする"},
    {"保留", "保留にする"},
    {"対応不要", "対応不要にする"},
}};

QComboBox* make_choice(const auto& options, int width_chars, const char* name) {
  auto* combo = new QComboBox;
  combo->setObjectName(QLatin1String(name));
  combo->setEditable(false);
  for (const char* option : options) combo->addItem(to_qstring(option));
  combo->setMinimumContentsLength(width_chars);
  combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  return combo;
}

// The delete question, with the count when many rows go.
QString delete_question(std::size_t count) {
  const QString first = count == 1 ? QStringLiteral("この情報を一覧から削除します。")
                                   : QStringLiteral("選択した %1 件の情報を一覧から削除します。")
                                         .arg(QString::number(count));
  return first + QStringLiteral(
                     "\n"
                     "ステータスとメモも削除されます。\n"
                     "キーワード設定・取得設定は変更されません。\n"
                     "削除した情報は、今後の更新確認でも追加されません。\n"
                     "\n"
                     "削除しますか？");
}

// Shows a cell's whole text as its tooltip when the column is too narrow for it.
class ElidedTipDelegate final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override {
    if (event == nullptr || view == nullptr || event->type() != QEvent::ToolTip) {
      return QStyledItemDelegate::helpEvent(event, view, option, index);
    }
    QStyleOptionViewItem cell = option;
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
    return true;
  }
};

bool filter_active(const QString& value) {
  return !value.isEmpty() && value != to_qstring(db::FILTER_ALL);
}

}  // namespace

ArticleList::ArticleList(db::Store store, Prompts* prompts, QWidget* dialog_parent, QObject* parent)
    : QObject(parent), store_(std::move(store)), prompts_(prompts), dialog_parent_(dialog_parent) {
  // In a narrow window the count text folds onto two lines rather than being cut.
  count_label_ = style_label(new FoldingLabel, QStringLiteral("表示 0件 / 全0件"), ui_font(9),
                             QLatin1String(C::LIGHT_BLUE));
  count_label_->setObjectName(QStringLiteral("count"));
  build_filter_bar();
  build_view();
  build_context_menu();
  build_empty_panel();
}

void ArticleList::build_filter_bar() {
  filter_bar_ = new QFrame;
  filter_bar_->setObjectName(QStringLiteral("filter_bar"));
  filter_bar_->setFixedHeight(36);
  auto* row = new QHBoxLayout(filter_bar_);
  row->setContentsMargins(0, 4, 0, 4);
  row->setSpacing(0);

  // Narrow enough that the search box keeps its room beside the three check boxes at 1280.
  status_choice_ = make_choice(C::STATUS_OPTIONS, 9, "filter_status");
  importance_choice_ = make_choice(C::IMPORTANCE_OPTIONS, 6, "filter_importance");
  source_type_choice_ = make_choice(C::SOURCE_TYPE_OPTIONS, 9, "filter_source_type");
  source_choice_ = make_choice(std::array<const char*, 1>{db::FILTER_ALL}, 15, "filter_source");
  const std::array<std::pair<const char*, QComboBox*>, 4> pairs = {{
      {"ステータス:", status_choice_},
      {"重要度:", importance_choice_},
      {"種別:", source_type_choice_},
      {"発信元:", source_choice_},
  }};
  for (const auto& [caption, combo] : pairs) {
    row->addSpacing(10);
    row->addWidget(styled_label(to_qstring(caption), ui_font(9), C::color("header_fg")));
    row->addSpacing(3);
    row->addWidget(combo);
    connect(combo, &QComboBox::currentIndexChanged, this, [this] { apply_filters(); });
  }
  build_search_field();
  row->addSpacing(10);
  // Most of the extra width goes to the search box, up to its maximum; the rest to the end.
  row->addWidget(search_field_, 3);

  hide_low_check_ = new QCheckBox(QStringLiteral("低重要度を隠す"));
  hide_low_check_->setObjectName(QStringLiteral("hide_low"));
  hide_low_check_->setFont(ui_font(9));
  hide_low_check_->setProperty(BAR_CHECK_PROPERTY, QLatin1String(C::FILTER_BAR_COLOR));
  connect(hide_low_check_, &QCheckBox::toggled, this, [this] { apply_filters(); });
  row->addSpacing(10);
  row->addWidget(hide_low_check_);
  row->addSpacing(8);

  open_only_check_ = new QCheckBox(QStringLiteral("募集中のみ"));
  open_only_check_->setObjectName(QStringLiteral("open_only"));
  open_only_check_->setFont(ui_font(9));
  open_only_check_->setProperty(BAR_CHECK_PROPERTY, QLatin1String(C::FILTER_BAR_COLOR));
  open_only_check_->setToolTip(
      QStringLiteral("締切が過ぎていないパブリックコメントだけを表示します"));
  connect(open_only_check_, &QCheckBox::toggled, this, [this] { apply_filters(); });
  row->addWidget(open_only_check_);
  row->addSpacing(6);

  show_out_of_scope_check_ = new QCheckBox(QStringLiteral("対象外も表示"));
  show_out_of_scope_check_->setObjectName(QStringLiteral("show_out_of_scope"));
  show_out_of_scope_check_->setFont(ui_font(9));
  show_out_of_scope_check_->setProperty(BAR_CHECK_PROPERTY, QLatin1String(C::FILTER_BAR_COLOR));
  show_out_of_scope_check_->setToolTip(
      QStringLiteral("チェックを外したキーワード・削除したキーワードにだけ一致していた情報も"
                     "表示します"));
  connect(show_out_of_scope_check_, &QCheckBox::toggled, this, [this] { apply_filters(); });
  row->addWidget(show_out_of_scope_check_);
  row->addSpacing(4);
  row->addStretch(1);
}

void ArticleList::build_search_field() {
  search_field_ = new QLineEdit;
  search_field_->setObjectName(QStringLiteral("search"));
  search_field_->setPlaceholderText(QStringLiteral("タイトル・概要・メモを検索"));
  search_field_->setClearButtonEnabled(true);
  search_field_->setFont(ui_font(9));
  // The one part of the bar that gives way when the window narrows, down to a usable width.
  search_field_->setMinimumWidth(120);
  search_field_->setMaximumWidth(260);
  search_field_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

  search_timer_ = new QTimer(this);
  search_timer_->setSingleShot(true);
  search_timer_->setInterval(SEARCH_DELAY_MS);
  connect(search_timer_, &QTimer::timeout, this, [this] { apply_filters(); });
  connect(search_field_, &QLineEdit::textChanged, search_timer_, qOverload<>(&QTimer::start));

  auto* clear = new QShortcut(QKeySequence(Qt::Key_Escape), search_field_);
  clear->setContext(Qt::WidgetShortcut);
  connect(clear, &QShortcut::activated, this, [this] {
    search_field_->clear();
    search_timer_->stop();
    apply_filters();
  });
  search_field_->installEventFilter(this);
  auto* find = new QShortcut(QKeySequence::Find, filter_bar_);
  find->setContext(Qt::WindowShortcut);
  connect(find, &QShortcut::activated, this, [this] {
    search_field_->setFocus(Qt::ShortcutFocusReason);
    search_field_->selectAll();
  });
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
  for (int c = 0; c < ArticleListModel::column_count; ++c) {
    heading->resizeSection(c, ArticleListModel::COLUMNS[c].width);
    heading->setSectionResizeMode(
        c, c == ArticleListModel::title ? QHeaderView::Stretch : QHeaderView::Interactive);
  }
  view_->setItemDelegate(new ElidedTipDelegate(view_));
  connect(heading, &QHeaderView::sectionClicked, this, [this](int section) {
    if (section >= 0 && section < ArticleListModel::column_count) {
      sort_by(ArticleListModel::COLUMNS[section].id);
    }
  });
  connect(view_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &ArticleList::on_select);
  connect(view_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          &ArticleList::on_select);
  connect(view_, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
    if (model_->id_at(index.row())) open_current_article();
  });
  view_->installEventFilter(this);
}

void ArticleList::build_context_menu() {
  context_menu_ = new QMenu(view_);
  context_menu_->setObjectName(QStringLiteral("article_menu"));
  context_menu_->setTearOffEnabled(false);
  for (const auto& [status, label] : STATUS_ENTRIES) {
    const QString value = to_qstring(status);
    QAction* action = context_menu_->addAction(to_qstring(label));
    connect(action, &QAction::triggered, this, [this, value] { change_selected_status(value); });
  }
  context_menu_->addSeparator();
  QAction* remove = context_menu_->addAction(QStringLiteral("この情報を削除"));
  connect(remove, &QAction::triggered, this, &ArticleList::delete_selected_article);
  context_menu_->addSeparator();
  calendar_action_ = context_menu_->addAction(QString::fromUtf8(ADD_TO_CALENDAR));
  connect(calendar_action_, &QAction::triggered, this, &ArticleList::add_selected_to_calendar);
  view_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(view_, &QWidget::customContextMenuRequested, this, &ArticleList::on_right_click);
}

void ArticleList::build_empty_panel() {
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

void ArticleList::show_empty_panel(bool store_empty) {
  empty_text_->setText(QString::fromUtf8(store_empty ? C::EMPTY_STATE_TEXT : C::NO_MATCH_TEXT));
  clear_filters_button_->setVisible(!store_empty);
  place_empty_panel();
  empty_panel_->show();
}

void ArticleList::place_empty_panel() {
  // Over the blank empty-state row and below it, inside the list's margins.
  constexpr int MARGIN = 14;
  const QRect room = view_->viewport()->rect().adjusted(MARGIN, 10, -MARGIN, -10);
  empty_panel_->setGeometry(room);
}

void ArticleList::apply_filters() {
  const std::optional<std::int64_t> selected = selected_id();
  reload();
  const int row = selected ? model_->row_of(*selected) : -1;
  if (row < 0) {
    view_->scrollToTop();
    return;
  }
  const QModelIndex index = model_->index(row, 0);
  reselecting_ = true;
  view_->selectionModel()->setCurrentIndex(
      index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  reselecting_ = false;
  view_->scrollTo(index, QAbstractItemView::PositionAtCenter);
}

void ArticleList::clear_filters() {
  for (QComboBox* combo :
       {status_choice_, importance_choice_, source_type_choice_, source_choice_}) {
    const QSignalBlocker blocker(combo);
    combo->setCurrentIndex(0);
  }
  for (QCheckBox* check : {hide_low_check_, open_only_check_}) {
    const QSignalBlocker blocker(check);
    check->setChecked(false);
  }
  {
    const QSignalBlocker blocker(search_field_);
    search_field_->clear();
  }
  search_timer_->stop();
  apply_filters();
  if (model_->is_empty_state() && model_->hidden_count() > 0) {
    // Only articles out of scope are stored: showing nothing would leave the user where he was.
    show_out_of_scope_check_->setChecked(true);
  }
}

void ArticleList::go_to_first_result() {
  if (search_timer_->isActive()) {
    search_timer_->stop();
    apply_filters();
  }
  if (model_->is_empty_state()) return;
  const QModelIndex first = model_->index(0, 0);
  view_->setFocus(Qt::TabFocusReason);
  view_->selectionModel()->setCurrentIndex(
      first, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  view_->scrollToTop();
}

db::ArticleFilters ArticleList::current_filters() const {
  db::ArticleFilters filters{to_utf8(status_choice_->currentText()),
                             to_utf8(importance_choice_->currentText()),
                             to_utf8(source_type_choice_->currentText()),
                             to_utf8(source_choice_->currentText()),
                             hide_low_check_->isChecked(),
                             to_utf8(search_field_->text().trimmed())};
  filters.open_only = open_only_check_->isChecked();
  filters.hide_out_of_scope = !show_out_of_scope_check_->isChecked();
  return filters;
}

ListState ArticleList::state() const {
  ListState state{status_choice_->currentText(),
                  importance_choice_->currentText(),
                  source_type_choice_->currentText(),
                  source_choice_->currentText(),
                  hide_low_check_->isChecked(),
                  open_only_check_->isChecked(),
                  show_out_of_scope_check_->isChecked(),
                  {},
                  model_->sort_descending(),
                  {}};
  if (model_->sort_column() >= 0) {
    state.sort_column = QLatin1String(ArticleListModel::COLUMNS[model_->sort_column()].id);
  }
  for (int c = 0; c < ArticleListModel::column_count; ++c) {
    state.column_widths.push_back(view_->header()->sectionSize(c));
  }
  return state;
}

void ArticleList::restore(const ListState& state) {
  const std::array<std::pair<QComboBox*, const QString*>, 3> fixed = {{
      {status_choice_, &state.status},
      {importance_choice_, &state.importance},
      {source_type_choice_, &state.source_type},
  }};
  for (const auto& [combo, value] : fixed) {
    const QSignalBlocker blocker(combo);
    const int index = combo->findText(*value);
    if (index >= 0) combo->setCurrentIndex(index);
  }
  try {
    refresh_source_choices();
  } catch (const std::exception&) {
    // The publisher stays at すべて; the reload reports a store that cannot be read.
  }
  {
    const QSignalBlocker blocker(source_choice_);
    const int index = source_choice_->findText(state.source);
    if (index >= 0) source_choice_->setCurrentIndex(index);
  }
  {
    const QSignalBlocker blocker(hide_low_check_);
    hide_low_check_->setChecked(state.hide_low);
  }
  {
    const QSignalBlocker blocker(open_only_check_);
    open_only_check_->setChecked(state.open_only);
  }
  {
    const QSignalBlocker blocker(show_out_of_scope_check_);
    show_out_of_scope_check_->setChecked(state.show_out_of_scope);
  }
  const int column = ArticleListModel::column_of(to_utf8(state.sort_column));
  if (column >= 0) {
    model_->sort_rows(column, state.sort_descending);  // no rows yet: only the order is set
    sort_descending_ = !state.sort_descending;
    show_sort_indicator();
  }
  QHeaderView* heading = view_->header();
  for (int c = 0; c < ArticleListModel::column_count; ++c) {
    if (c >= static_cast<int>(state.column_widths.size())) break;
    if (heading->sectionResizeMode(c) == QHeaderView::Stretch) continue;
    const int width = state.column_widths[static_cast<std::size_t>(c)];
    if (width >= heading->minimumSectionSize() && width <= 2000) heading->resizeSection(c, width);
  }
}

void ArticleList::reload() {
  emit about_to_reload();
  try {
    refresh_source_choices();
    load_rows();
    refresh_counts();
    emit reloaded();
  } catch (const std::exception&) {
    // The list stays as it was; the raw engine message is not for the user.
    if (prompts_ != nullptr) {
      prompts_->error(dialog_parent_, QStringLiteral("一覧の読み込みエラー"),
                      QStringLiteral("記事の一覧を読み込めませんでした。\n"
                                     "しばらく時間をおいてから、もう一度お試しください。"));
    }
  }
}

void ArticleList::load_rows() {
  const db::ArticleFilters filters = current_filters();
  model_->load(filters);
  const QString search = to_qstring(filters.search);
  if (search == applied_search_) return;
  applied_search_ = search;
  emit search_applied(applied_search_);
}

bool ArticleList::refresh_source_choices() {
  const QString current = source_choice_->currentText();
  QStringList choices{to_qstring(db::FILTER_ALL)};
  for (const std::string& source : db::fetch_distinct_sources(store_)) {
    choices << to_qstring(source);
  }
  QStringList shown;
  for (int i = 0; i < source_choice_->count(); ++i) shown << source_choice_->itemText(i);
  // Refilling the choices must not trigger another load from inside this one; unchanged
  // choices are left alone, so a pick in the open list is not disturbed by its own reload.
  const QSignalBlocker blocker(source_choice_);
  if (shown != choices) {
    source_choice_->clear();
    source_choice_->addItems(choices);
  }
  const int index = choices.indexOf(current);
  source_choice_->setCurrentIndex(index >= 0 ? index : 0);
  return index < 0;
}

void ArticleList::refresh_counts(bool reread) {
  if (reread) totals_ = db::count_list_totals(store_);
  const db::ListTotals& totals = totals_;
  // The search stands right after the shown count: 表示 12件（検索：下請法） / 全…
  const QString searched =
      applied_search_.isEmpty() ? QString() : QStringLiteral("（検索：%1）").arg(applied_search_);
  const std::int64_t hidden = model_->hidden_count();
  const QString out_of_scope =
      hidden > 0 ? QStringLiteral("（対象外 %1件を非表示）").arg(QString::number(hidden))
                 : QString();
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

void ArticleList::sort_by(std::string_view column_id) {
  const int column = ArticleListModel::column_of(column_id);
  if (column < 0) return;
  try {
    model_->sort_rows(column, sort_descending_);
  } catch (const std::exception&) {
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

std::vector<int> ArticleList::selected_rows() const {
  std::vector<int> rows;
  for (const QModelIndex& index : view_->selectionModel()->selectedRows()) {
    if (model_->id_at(index.row())) rows.push_back(index.row());
  }
  std::sort(rows.begin(), rows.end());
  return rows;
}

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
  for (const int row : selected_rows()) ids.push_back(*model_->id_at(row));
  return ids;
}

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
  if (const auto id = selected_id()) emit article_selected(*id);
}

bool ArticleList::eventFilter(QObject* watched, QEvent* event) {
  // The search box is watched from before the list exists.
  if (view_ != nullptr && watched == view_->viewport() && event->type() == QEvent::Resize) {
    place_empty_panel();
    return false;
  }
  if (watched == search_field_ && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    const int k = key->key();
    if (mods == Qt::NoModifier &&
        (k == Qt::Key_Down || k == Qt::Key_Return || k == Qt::Key_Enter)) {
      go_to_first_result();
      return true;
    }
    return false;
  }
  if (watched == view_ && event->type() == QEvent::KeyPress) {
    return handle_key(*static_cast<QKeyEvent*>(event));
  }
  if (watched == view_ && event->type() == QEvent::ContextMenu &&
      static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard) {
    show_menu_at_current();
    return true;
  }
  return QObject::eventFilter(watched, event);
}

bool ArticleList::handle_key(const QKeyEvent& key) {
  const Qt::KeyboardModifiers mods = key.modifiers() & ~Qt::KeypadModifier;
  const int k = key.key();
  if (k == Qt::Key_Menu || (k == Qt::Key_F10 && mods == Qt::ShiftModifier)) {
    show_menu_at_current();
    return true;
  }
  if (mods == Qt::NoModifier && (k == Qt::Key_Return || k == Qt::Key_Enter)) {
    open_current_article();
    return true;
  }
  if (mods == Qt::NoModifier && k == Qt::Key_Delete) {
    delete_selected_article();
    return true;
  }
  if ((mods == Qt::NoModifier || mods == Qt::ControlModifier) && k >= Qt::Key_1 &&
      k < Qt::Key_1 + static_cast<int>(STATUS_ENTRIES.size())) {
    change_selected_status(to_qstring(STATUS_ENTRIES[k - Qt::Key_1].first));
    return true;
  }
  return false;
}

void ArticleList::open_current_article() {
  const QModelIndex current = view_->currentIndex();
  const auto id = current.isValid() ? model_->id_at(current.row()) : selected_id();
  if (!id) return;
  std::optional<db::Article> article;
  try {
    article = db::fetch_article(store_, *id);
  } catch (const std::exception&) {
    return;  // nothing opens; the next press reads again
  }
  if (!article || !article->url) return;
  if (prompts_ != nullptr) {
    open_url_or_tell(*prompts_, dialog_parent_, to_qstring(*article->url));
  } else {
    open_url(to_qstring(*article->url));
  }
}

void ArticleList::on_right_click(const QPoint& pos) {
  const QModelIndex index = view_->indexAt(pos);
  if (!index.isValid() || !model_->id_at(index.row())) return;  // no menu on the empty row
  QItemSelectionModel* selection = view_->selectionModel();
  // A click inside the selection acts on all of it; outside, on that row alone.
  const auto flags = selection->isRowSelected(index.row())
                         ? QItemSelectionModel::NoUpdate
                         : QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows;
  selection->setCurrentIndex(index, flags);
  view_->setFocus(Qt::MouseFocusReason);
  on_select();
  popup_menu(view_->viewport()->mapToGlobal(pos));
}

void ArticleList::show_menu_at_current() {
  QItemSelectionModel* selection = view_->selectionModel();
  QModelIndex current = selection->currentIndex();
  if (!current.isValid() || !model_->id_at(current.row())) {
    const std::vector<int> rows = selected_rows();
    if (rows.empty()) return;
    current = model_->index(rows.front(), 0);
  }
  if (!selection->isRowSelected(current.row())) {
    selection->setCurrentIndex(current,
                               QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }
  view_->scrollTo(current);
  const QRect rect = view_->visualRect(current);
  popup_menu(view_->viewport()->mapToGlobal(QPoint(rect.left() + 20, rect.bottom())));
}

void ArticleList::popup_menu(const QPoint& global_pos) {
  // The Menu key may come as a key and as a menu event on some platforms: one menu only.
  if (context_menu_->isVisible()) return;
  label_menu();
  const QModelIndex current = view_->currentIndex();
  // A closed call has nothing left to remind of.
  calendar_action_->setEnabled(current.isValid() && model_->deadline_open(current.row()));
  context_menu_->popup(global_pos);
}

void ArticleList::label_menu() {
  const std::vector<int> rows = selected_rows();
  const QList<QAction*> actions = context_menu_->actions();
  const bool many = rows.size() > 1;
  const QString current_status = rows.size() == 1 ? model_->status_of(rows.front()) : QString();
  const QString count = QString::number(rows.size());
  for (std::size_t i = 0; i < STATUS_ENTRIES.size(); ++i) {
    if (static_cast<qsizetype>(i) >= actions.size()) break;
    const auto& [value, label] = STATUS_ENTRIES[i];
    QString text;
    if (many) {
      text = QStringLiteral("選択した %1 件を%2").arg(count, to_qstring(label));
    } else {
      const bool current = current_status == to_qstring(value);
      text = (current ? QStringLiteral("● ") : QStringLiteral("  ")) + to_qstring(label);
    }
    actions[static_cast<qsizetype>(i)]->setText(text);
  }
  // Position 5, after the four statuses and a separator, deletes.
  if (actions.size() > 5) {
    actions[5]->setText(many ? QStringLiteral("選択した %1 件を削除").arg(count)
                             : QStringLiteral("この情報を削除"));
  }
}

void ArticleList::change_selected_status(const QString& status) {
  const std::vector<int> rows = selected_rows();
  if (rows.empty()) return;
  if (rows.size() > ASK_ABOVE_ROWS &&
      !prompts_->ask_yes_no(dialog_parent_, QStringLiteral("ステータスの変更"),
                            QStringLiteral("選択した %1 件のステータスを「%2」に変更します。\n\n"
                                           "よろしいですか？（変更後は「元に戻す」で戻せます）")
                                .arg(QString::number(rows.size()), status))) {
    return;
  }
  std::vector<std::int64_t> ids;
  ids.reserve(rows.size());
  for (const int row : rows) ids.push_back(*model_->id_at(row));
  // Read before the store changes: the old statuses move the counts.
  const std::vector<bool> were_unread = model_->unread_rows(rows);
  std::vector<db::StatusBefore> before;
  try {
    before = db::change_articles_status(store_, ids, to_utf8(status));
  } catch (const std::exception&) {
    prompts_->error(dialog_parent_, QStringLiteral("ステータスの変更エラー"),
                    QStringLiteral("ステータスを変更できませんでした。\n"
                                   "しばらく時間をおいてから、もう一度お試しください。"));
    return;
  }
  for (const std::int64_t id : ids) emit status_changed(id, status);
  const bool unread_now = status == to_qstring(db::STATUS_UNREAD);
  for (const bool was : were_unread) totals_.unread += (unread_now ? 1 : 0) - (was ? 1 : 0);
  // Only the status filter can turn rows away after their status changed.
  const QString wanted = status_choice_->currentText();
  if (filter_active(wanted) && wanted != status) {
    // The rows leave; the row after them takes the selection, or the last when they were last.
    model_->remove_rows(rows, were_unread);
    select_row_at(rows.front());
  } else {
    model_->set_status(rows, were_unread, status);
  }
  try {
    refresh_counts(false);
  } catch (const std::exception&) {
  }
  const QString count = QString::number(before.size());
  offer_undo(std::move(before), {}, QStringLiteral("%1件を「%2」にしました").arg(count, status));
}

void ArticleList::offer_undo(std::vector<db::StatusBefore> statuses,
                             std::vector<db::Article> deleted, const QString& text) {
  if (statuses.empty() && deleted.empty()) return;
  undo_ = UndoStep{std::move(statuses), std::move(deleted)};
  emit undo_offered(text);
}

void ArticleList::drop_undo() {
  if (!undo_) return;
  undo_.reset();
  emit undo_dropped();
}

void ArticleList::undo() {
  if (!undo_) return;
  UndoStep step = std::move(*undo_);
  undo_.reset();
  std::vector<std::int64_t> ids;
  try {
    if (!step.deleted.empty()) {
      db::restore_articles(store_, step.deleted);
      for (const db::Article& a : step.deleted) ids.push_back(a.id);
    } else {
      db::restore_articles_status(store_, step.statuses);
      for (const db::StatusBefore& b : step.statuses) ids.push_back(b.id);
    }
  } catch (const std::exception&) {
    emit undone(QStringLiteral("元に戻せませんでした"));
    prompts_->error(dialog_parent_, QStringLiteral("元に戻せませんでした"),
                    QStringLiteral("変更を元に戻せませんでした。\n"
                                   "しばらく時間をおいてから、もう一度お試しください。"));
    return;
  }
  if (step.deleted.empty()) {
    const QString unread = to_qstring(db::STATUS_UNREAD);
    for (const db::StatusBefore& b : step.statuses) {
      emit status_changed(b.id, b.status ? to_qstring(*b.status) : unread);
    }
  }
  reload();
  select_ids(ids);
  emit undone(QStringLiteral("元に戻しました（%1件）").arg(QString::number(ids.size())));
}

void ArticleList::select_ids(const std::vector<std::int64_t>& ids) {
  QItemSelectionModel* selection = view_->selectionModel();
  QItemSelection rows;
  int first = -1;
  for (const std::int64_t id : ids) {
    const int row = model_->row_of(id);
    if (row < 0) continue;
    if (first < 0 || row < first) first = row;
    rows.select(model_->index(row, 0), model_->index(row, ArticleListModel::column_count - 1));
  }
  if (first < 0) return;
  selection->setCurrentIndex(model_->index(first, 0), QItemSelectionModel::NoUpdate);
  selection->select(rows, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  view_->scrollTo(model_->index(first, 0));
}

bool ArticleList::is_listed(std::int64_t id) const {
  return model_->row_of(id) >= 0;
}

void ArticleList::add_selected_to_calendar() {
  const auto id = selected_id();
  if (!id || prompts_ == nullptr) return;
  std::optional<db::Article> article;
  try {
    article = db::fetch_article(store_, *id);
  } catch (const std::exception&) {
  }
  if (article) export_deadline_calendar(*prompts_, dialog_parent_, *article);
}

void ArticleList::delete_selected_article() {
  const std::vector<int> rows = selected_rows();
  if (rows.empty()) return;
  const bool yes = prompts_->ask_yes_no_warning(dialog_parent_, QStringLiteral("情報の削除"),
                                                delete_question(rows.size()));
  if (!yes) return;
  const std::vector<bool> were_unread = model_->unread_rows(rows);
  std::vector<std::int64_t> ids;
  ids.reserve(rows.size());
  for (const int row : rows) ids.push_back(*model_->id_at(row));
  std::vector<db::Article> deleted;
  try {
    // All of them or none, so an undo puts back exactly what went.
    deleted = db::delete_articles(store_, ids);
  } catch (const std::exception&) {
    prompts_->error(dialog_parent_, QStringLiteral("削除できませんでした"),
                    QStringLiteral("情報を削除できませんでした。\n"
                                   "しばらく時間をおいてから、もう一度お試しください。"));
    return;
  }
  if (deleted.empty()) {
    prompts_->warning(dialog_parent_, QStringLiteral("削除できませんでした"),
                      QStringLiteral("対象の情報が見つかりませんでした。"));
    return;
  }
  std::vector<int> gone_rows;
  std::vector<bool> gone_unread;
  std::size_t next = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (next >= deleted.size() || deleted[next].id != ids[i]) continue;
    ++next;
    gone_rows.push_back(rows[i]);
    gone_unread.push_back(were_unread[i]);
    emit article_deleted(ids[i]);
  }
  const QString count = QString::number(deleted.size());
  offer_undo({}, std::move(deleted), QStringLiteral("%1件を削除しました").arg(count));
  model_->remove_rows(gone_rows, gone_unread);
  try {
    // A publisher whose last article went falls back to すべて, which is a new filter.
    if (refresh_source_choices()) {
      load_rows();
    } else {
      select_row_at(gone_rows.front());
    }
    refresh_counts();
  } catch (const std::exception&) {
  }
}

}  // namespace norta::gui
