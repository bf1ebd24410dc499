#include "article_list.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QShortcut>
#include <QSignalBlocker>
#include <QTimer>
#include <QTreeView>
#include <array>
#include <utility>

#include "article_list_model.h"
#include "calendar_export.h"
#include "main_window_constants.h"
#include "prompts.h"
#include "style.h"
#include "text_convert.h"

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

bool filter_active(const QString& value) {
  return !value.isEmpty() && value != to_qstring(db::FILTER_ALL);
}

}  // namespace

ArticleList::ArticleList(db::Store store, Prompts* prompts, QWidget* dialog_parent, QObject* parent)
    : QObject(parent), store_(std::move(store)), prompts_(prompts), dialog_parent_(dialog_parent) {
  count_label_ =
      styled_label(QStringLiteral("表示 0件 / 全0件"), ui_font(9), QLatin1String(C::LIGHT_BLUE));
  count_label_->setObjectName(QStringLiteral("count"));
  // The count text may be cut at the minimum width rather than widen the window.
  count_label_->setMinimumWidth(1);
  build_filter_bar();
  build_view();
  build_context_menu();
}

void ArticleList::build_filter_bar() {
  filter_bar_ = new QFrame;
  filter_bar_->setObjectName(QStringLiteral("filter_bar"));
  filter_bar_->setFixedHeight(36);
  auto* row = new QHBoxLayout(filter_bar_);
  row->setContentsMargins(0, 4, 0, 4);
  row->setSpacing(0);

  status_choice_ = make_choice(C::STATUS_OPTIONS, 10, "filter_status");
  importance_choice_ = make_choice(C::IMPORTANCE_OPTIONS, 6, "filter_importance");
  source_type_choice_ = make_choice(C::SOURCE_TYPE_OPTIONS, 10, "filter_source_type");
  source_choice_ = make_choice(std::array<const char*, 1>{db::FILTER_ALL}, 20, "filter_source");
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
    connect(combo, &QComboBox::currentIndexChanged, this, [this] { reload(); });
  }
  build_search_field();
  row->addSpacing(10);
  // Most of the extra width goes to the search box, up to its maximum; the rest to the end.
  row->addWidget(search_field_, 3);

  hide_low_check_ = new QCheckBox(QStringLiteral("低重要度を隠す"));
  hide_low_check_->setObjectName(QStringLiteral("hide_low"));
  hide_low_check_->setFont(ui_font(9));
  hide_low_check_->setProperty(BAR_CHECK_PROPERTY, QLatin1String(C::FILTER_BAR_COLOR));
  connect(hide_low_check_, &QCheckBox::toggled, this, [this] { reload(); });
  row->addSpacing(14);
  row->addWidget(hide_low_check_);
  row->addSpacing(8);

  open_only_check_ = new QCheckBox(QStringLiteral("募集中のみ"));
  open_only_check_->setObjectName(QStringLiteral("open_only"));
  open_only_check_->setFont(ui_font(9));
  open_only_check_->setProperty(BAR_CHECK_PROPERTY, QLatin1String(C::FILTER_BAR_COLOR));
  open_only_check_->setToolTip(
      QStringLiteral("締切が過ぎていないパブリックコメントだけを表示します"));
  connect(open_only_check_, &QCheckBox::toggled, this, [this] { reload(); });
  row->addWidget(open_only_check_);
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
  connect(search_timer_, &QTimer::timeout, this, [this] { reload(); });
  connect(search_field_, &QLineEdit::textChanged, search_timer_, qOverload<>(&QTimer::start));

  auto* clear = new QShortcut(QKeySequence(Qt::Key_Escape), search_field_);
  clear->setContext(Qt::WidgetShortcut);
  connect(clear, &QShortcut::activated, this, [this] {
    search_field_->clear();
    search_timer_->stop();
    reload();
  });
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
  view_->setSelectionMode(QAbstractItemView::SingleSelection);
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
  heading->setStretchLastSection(true);
  for (int c = 0; c < ArticleListModel::column_count; ++c) {
    heading->resizeSection(c, ArticleListModel::COLUMNS[c].width);
  }
  connect(heading, &QHeaderView::sectionClicked, this, [this](int section) {
    if (section >= 0 && section < ArticleListModel::column_count) {
      sort_by(ArticleListModel::COLUMNS[section].id);
    }
  });
  connect(view_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &ArticleList::on_select);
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

db::ArticleFilters ArticleList::current_filters() const {
  db::ArticleFilters filters{to_utf8(status_choice_->currentText()),
                             to_utf8(importance_choice_->currentText()),
                             to_utf8(source_type_choice_->currentText()),
                             to_utf8(source_choice_->currentText()),
                             hide_low_check_->isChecked(),
                             to_utf8(search_field_->text().trimmed())};
  filters.open_only = open_only_check_->isChecked();
  return filters;
}

void ArticleList::reload() {
  try {
    refresh_source_choices();
    load_rows();
    refresh_counts();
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
  if (model_->is_empty_state()) {
    count_label_->setText(
        totals.total == 0
            ? QStringLiteral("表示 0件%1 / 全0件 — 更新確認を押してください").arg(searched)
            : QStringLiteral("表示 0件%1 / 全%2件 — フィルター条件に一致なし")
                  .arg(searched, QString::number(totals.total)));
    return;
  }
  // One pass over the pattern: a "%1" typed into the search box stays text.
  count_label_->setText(
      QStringLiteral("表示 %1件%2 / 全%3件（未読 %4件 / 全未読 %5件）")
          .arg(QString::number(model_->shown_count()), searched, QString::number(totals.total),
               QString::number(model_->shown_unread()), QString::number(totals.unread)));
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
  sort_descending_ = !sort_descending_;
}

std::optional<std::int64_t> ArticleList::selected_id() const {
  const QModelIndexList rows = view_->selectionModel()->selectedRows();
  if (rows.isEmpty()) return std::nullopt;
  return model_->id_at(rows.first().row());
}

std::vector<std::int64_t> ArticleList::ids_in_load_order() const {
  return model_->ids_in_load_order();
}

std::int64_t ArticleList::shown_count() const {
  return model_->shown_count();
}

void ArticleList::on_select() {
  if (const auto id = selected_id()) emit article_selected(*id);
}

void ArticleList::on_right_click(const QPoint& pos) {
  const QModelIndex index = view_->indexAt(pos);
  if (!index.isValid() || !model_->id_at(index.row())) return;  // no menu on the empty row
  view_->selectionModel()->setCurrentIndex(
      index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  view_->setFocus(Qt::MouseFocusReason);
  on_select();
  mark_current_status(model_->status_of(index.row()));
  calendar_action_->setEnabled(model_->has_deadline(index.row()));
  context_menu_->popup(view_->viewport()->mapToGlobal(pos));
}

void ArticleList::mark_current_status(const QString& status) {
  const QList<QAction*> actions = context_menu_->actions();
  for (std::size_t i = 0; i < STATUS_ENTRIES.size(); ++i) {
    if (static_cast<qsizetype>(i) >= actions.size()) break;
    const auto& [value, label] = STATUS_ENTRIES[i];
    const bool current = status == to_qstring(value);
    actions[static_cast<qsizetype>(i)]->setText(
        (current ? QStringLiteral("● ") : QStringLiteral("  ")) + to_qstring(label));
  }
}

void ArticleList::change_selected_status(const QString& status) {
  if (const auto id = selected_id()) update_status(*id, status);
}

void ArticleList::update_status(std::int64_t article_id, const QString& status) {
  const int row = model_->row_of(article_id);
  // Read before the store changes: the old status moves the counts.
  const QString unread = to_qstring(db::STATUS_UNREAD);
  const bool was_unread = row >= 0 && model_->status_of(row) == unread;
  try {
    db::update_article_status(store_, article_id, to_utf8(status));
  } catch (const std::exception&) {
    prompts_->error(dialog_parent_, QStringLiteral("ステータスの変更エラー"),
                    QStringLiteral("ステータスを変更できませんでした。\n"
                                   "しばらく時間をおいてから、もう一度お試しください。"));
    return;
  }
  emit status_changed(article_id, status);
  // Only the status filter can turn a row away after its status changed.
  const QString wanted = status_choice_->currentText();
  if (row >= 0) {
    if (filter_active(wanted) && wanted != status) {
      // The row leaves; the next row takes the selection, or the last when it was the last.
      model_->remove_article(article_id);
      if (const auto next = model_->id_at(std::min<int>(row, model_->shown_count() - 1))) {
        view_->selectionModel()->setCurrentIndex(
            model_->index(model_->row_of(*next), 0),
            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
      }
    } else {
      model_->set_status(article_id, status);
    }
  }
  // A shown row's change moves the unread total by its own step; only another article's
  // change needs the totals read again.
  if (row >= 0) totals_.unread += (status == unread ? 1 : 0) - (was_unread ? 1 : 0);
  try {
    refresh_counts(row < 0);
  } catch (const std::exception&) {
  }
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
  const auto id = selected_id();
  if (!id) return;
  const bool yes =
      prompts_->ask_yes_no_warning(dialog_parent_, QStringLiteral("情報の削除"),
                                   QStringLiteral("この情報を一覧から削除します。\n"
                                                  "ステータスとメモも削除されます。\n"
                                                  "キーワード設定・取得設定は変更されません。\n"
                                                  "削除した情報は、今後の更新確認でも追加"
                                                  "されません。\n"
                                                  "\n"
                                                  "削除しますか？"));
  if (!yes) return;
  bool deleted = false;
  try {
    deleted = db::delete_article(store_, *id);
  } catch (const std::exception&) {
    prompts_->error(dialog_parent_, QStringLiteral("削除できませんでした"),
                    QStringLiteral("情報を削除できませんでした。\n"
                                   "しばらく時間をおいてから、もう一度お試しください。"));
    return;
  }
  if (!deleted) {
    prompts_->warning(dialog_parent_, QStringLiteral("削除できませんでした"),
                      QStringLiteral("対象の情報が見つかりませんでした。"));
    return;
  }
  emit article_deleted(*id);
  model_->remove_article(*id);
  view_->selectionModel()->clearSelection();
  try {
    // A publisher whose last article went falls back to すべて, which is a new filter.
    if (refresh_source_choices()) load_rows();
    refresh_counts();
  } catch (const std::exception&) {
  }
}

}  // namespace norta::gui
