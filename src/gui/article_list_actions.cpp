// The list's keys, its context menu and what they do to the selected rows: status changes,
// deletes and their undo, opening an article and the calendar file.
#include <QAction>
#include <QContextMenuEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMenu>
#include <QTreeView>
#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "article_list.h"
#include "article_list_model.h"
#include "calendar_export.h"
#include "filter_bar.h"
#include "prompts.h"
#include "store_wait.h"
#include "text_convert.h"
#include "url_opener.h"

namespace norta::gui {

namespace {

// Menu positions 0 to 3: the status each sets and its label.
constexpr std::array<std::pair<const char*, const char*>, 4> STATUS_ENTRIES = {{
    {db::STATUS_UNREAD, "未読にする"},
    {db::STATUS_CHECKED, "確認済みにする"},
    {db::STATUS_ON_HOLD, "保留にする"},
    {db::STATUS_NO_ACTION, "対応不要にする"},
}};

// The delete question, with the count when many rows go; on a team store it says that every
// member's list loses them.
QString delete_question(std::size_t count, bool team) {
  // One row gets the short sentence; more name the count.
  QString first = count == 1 ? QStringLiteral("この情報を一覧から削除します。")
                             : QStringLiteral("選択した %1 件の情報を一覧から削除します。")
                                   .arg(QString::number(count));
  if (team) first += QStringLiteral("\nチーム全員の一覧から削除されます。");
  return first + QStringLiteral(
                     "\n"
                     "ステータスとメモも削除されます。\n"
                     "キーワード設定・取得設定は変更されません。\n"
                     "削除した情報は、今後の更新確認でも追加されません。\n"
                     "\n"
                     "削除しますか？");
}

// An empty value or the all-choice means the filter lets every status through.
bool filter_active(const QString& value) {
  return !value.isEmpty() && value != to_qstring(db::FILTER_ALL);
}

// A missing status does not count as unread.
bool is_unread(const std::optional<std::string>& status) {
  return status && *status == db::STATUS_UNREAD;
}

// On the team store the rows need not be read yet: whether each was unread is what the store
// answered the change with, in the order of `ids` (an article it no longer had was not).
template <typename Before>
std::vector<bool> unread_before(const std::vector<std::int64_t>& ids,
                                const std::vector<Before>& before) {
  // Later entries for the same id overwrite earlier ones; ids absent from the answer count as not
  // unread.
  std::unordered_map<std::int64_t, bool> unread;
  for (const Before& b : before) unread[b.id] = is_unread(b.status);
  std::vector<bool> out;
  out.reserve(ids.size());
  for (const std::int64_t id : ids) {
    const auto it = unread.find(id);
    out.push_back(it != unread.end() && it->second);
  }
  return out;
}

}  // namespace

// The order of entries matters: label_menu finds the four statuses at positions 0 to 3 and the
// delete action at 5, the separator at 4 being an action too.
void ArticleList::build_context_menu() {
  context_menu_ = new QMenu(view_);
  context_menu_->setObjectName(QStringLiteral("article_menu"));
  context_menu_->setTearOffEnabled(false);
  for (const auto& [status, label] : STATUS_ENTRIES) {
    const QString value = to_qstring(status);
    QAction* action = context_menu_->addAction(to_qstring(label));
    // Each action captures its own status value, so it needs no lookup when triggered.
    connect(action, &QAction::triggered, this, [this, value] { change_selected_status(value); });
  }
  context_menu_->addSeparator();
  QAction* remove = context_menu_->addAction(QStringLiteral("この情報を削除"));
  connect(remove, &QAction::triggered, this, &ArticleList::delete_selected_article);
  context_menu_->addSeparator();
  calendar_action_ = context_menu_->addAction(QString::fromUtf8(ADD_TO_CALENDAR));
  connect(calendar_action_, &QAction::triggered, this, &ArticleList::add_selected_to_calendar);
  // Mouse right-clicks come through customContextMenuRequested; keyboard menu requests are caught
  // in eventFilter.
  view_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(view_, &QWidget::customContextMenuRequested, this, &ArticleList::on_right_click);
}

bool ArticleList::eventFilter(QObject* watched, QEvent* event) {
  if (watched == view_->viewport() && event->type() == QEvent::Resize) {
    place_empty_panel();
    // False lets the viewport still handle its own resize.
    return false;
  }
  if (watched == view_ && event->type() == QEvent::KeyPress) {
    // Keys handle_key does not know return false, so arrows and other navigation still reach the
    // view.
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
  // The keypad flag is masked so keypad Enter and keypad digits act like the main keys.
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
  // Keys 1 to 4, bare or with Ctrl, pick the status at that menu position: 3 gives index 2, the
  // on-hold status.
  if ((mods == Qt::NoModifier || mods == Qt::ControlModifier) && k >= Qt::Key_1 &&
      k < Qt::Key_1 + static_cast<int>(STATUS_ENTRIES.size())) {
    change_selected_status(to_qstring(STATUS_ENTRIES[k - Qt::Key_1].first));
    return true;
  }
  return false;
}

void ArticleList::open_current_article() {
  const QModelIndex current = view_->currentIndex();
  // Falls back to the selection when no current index exists.
  const auto id = current.isValid() ? model_->id_at(current.row()) : selected_id();
  if (!id) return;
  std::optional<db::Article> article;
  try {
    // The article is read fresh from the store, so the URL is the stored one, not what the row
    // shows.
    article =
        call_store(store_, [store = store_, id = *id] { return db::fetch_article(store, id); });
  } catch (const std::exception&) {
    return;  // nothing opens; the next press reads again
  }
  // A vanished article or one without a URL opens nothing.
  if (!article || !article->url) return;
  if (prompts_ != nullptr) {
    open_url_or_tell(*prompts_, dialog_parent_, to_qstring(*article->url));
  } else {
    open_url(to_qstring(*article->url));
  }
}

void ArticleList::on_right_click(const QPoint& pos) {
  const QModelIndex index = view_->indexAt(pos);
  // The empty-state row has no id, so it gets no menu.
  if (!index.isValid() || !model_->id_at(index.row())) return;  // no menu on the empty row
  QItemSelectionModel* selection = view_->selectionModel();
  // A click inside the selection acts on all of it; outside, on that row alone.
  const auto flags = selection->isRowSelected(index.row())
                         ? QItemSelectionModel::NoUpdate
                         : QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows;
  selection->setCurrentIndex(index, flags);
  view_->setFocus(Qt::MouseFocusReason);
  // Called directly so the pane reports the clicked article even when neither selection signal
  // fires, as when the row was already current.
  on_select();
  popup_menu(view_->viewport()->mapToGlobal(pos));
}

void ArticleList::show_menu_at_current() {
  QItemSelectionModel* selection = view_->selectionModel();
  QModelIndex current = selection->currentIndex();
  // A current index on no article falls back to the topmost selected row; with none selected no
  // menu shows.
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
  // The menu opens just below the row, 20 pixels in from its left edge.
  popup_menu(view_->viewport()->mapToGlobal(QPoint(rect.left() + 20, rect.bottom())));
}

void ArticleList::popup_menu(const QPoint& global_pos) {
  // The Menu key may come as a key and as a menu event on some platforms: one menu only.
  if (context_menu_->isVisible()) return;
  const QModelIndex current = view_->currentIndex();
  // On the team store the rows the menu is worded by may not be read yet.
  std::vector<int> rows = selected_rows();
  // With many rows the labels name only the count, so only the current row needs reading.
  if (rows.size() > 1) rows.clear();
  if (current.isValid()) rows.push_back(current.row());
  try {
    // Loads the status and deadline the labels and the calendar action rely on.
    model_->read_now(rows);
  } catch (const StoreWaitGivenUp&) {
    return;  // the window is closing
  } catch (const std::exception&) {
    // The menu shows without the current status marked.
  }
  label_menu();
  // A closed call has nothing left to remind of.
  calendar_action_->setEnabled(current.isValid() && model_->deadline_open(current.row()));
  context_menu_->popup(global_pos);
}

void ArticleList::label_menu() {
  const std::vector<int> rows = selected_rows();
  const QList<QAction*> actions = context_menu_->actions();
  const bool many = rows.size() > 1;
  // The current status is only marked when exactly one row is selected.
  const QString current_status = rows.size() == 1 ? model_->status_of(rows.front()) : QString();
  const QString count = QString::number(rows.size());
  for (std::size_t i = 0; i < STATUS_ENTRIES.size(); ++i) {
    if (static_cast<qsizetype>(i) >= actions.size()) break;
    const auto& [value, label] = STATUS_ENTRIES[i];
    QString text;
    if (many) {
      // Many rows: each status label is prefixed with the count, as in 選択した 3 件を確認済みにする.
      text = QStringLiteral("選択した %1 件を%2").arg(count, to_qstring(label));
    } else {
      const bool current = current_status == to_qstring(value);
      // One row: its current status gets a dot, the others two spaces, so the labels stay aligned.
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
  // Only more than ASK_ABOVE_ROWS rows, that is 101 or more, are asked about.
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
  // Read before the store changes: the old statuses move the counts (on the team store, the
  // store's answer tells them).
  std::vector<bool> were_unread = store_.team ? std::vector<bool>() : model_->unread_rows(rows);
  std::vector<db::StatusBefore> before;
  try {
    before = call_store(store_, [store = store_, ids, value = to_utf8(status)] {
      return db::change_articles_status(store, ids, value);
    });
  } catch (const StoreWaitGivenUp&) {
    return;  // the window is closing
  } catch (const std::exception&) {
    prompts_->error(dialog_parent_, QStringLiteral("ステータスの変更エラー"),
                    QStringLiteral("ステータスを変更できませんでした。\n"
                                   "しばらく時間をおいてから、もう一度お試しください。"));
    return;
  }
  // Rebuilt in ids order from what the store returned.
  if (store_.team) were_unread = unread_before(ids, before);
  for (const std::int64_t id : ids) emit status_changed(id, status);
  const bool unread_now = status == to_qstring(db::STATUS_UNREAD);
  // Each row moves the unread total by its new minus its old state: setting three rows, two of
  // them unread, to checked lowers it by 2; setting them to unread raises it by 1.
  for (const bool was : were_unread) totals_.unread += (unread_now ? 1 : 0) - (was ? 1 : 0);
  // Only the status filter can turn rows away after their status changed.
  const QString wanted = filter_bar_->status();
  // Rows leave only when a status filter is set and the new status differs from it.
  if (filter_active(wanted) && wanted != status) {
    // The rows leave; the row after them takes the selection, or the last when they were last.
    model_->remove_rows(rows, were_unread);
    select_row_at(rows.front());
  } else {
    // Otherwise the rows stay and show their new status in place.
    model_->set_status(rows, were_unread, status);
  }
  try {
    // Uses the adjusted totals_ without rereading; a failure only leaves the old text.
    refresh_counts(false);
  } catch (const std::exception&) {
  }
  // Counts what the store reported changing, which may be fewer rows than were selected.
  const QString count = QString::number(before.size());
  offer_undo(std::move(before), {}, QStringLiteral("%1件を「%2」にしました").arg(count, status));
}

void ArticleList::offer_undo(std::vector<db::StatusBefore> statuses,
                             std::vector<db::Article> deleted, const QString& text) {
  // An empty step offers nothing and leaves any earlier undo in place; otherwise it replaces it.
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
  // Taken out before the store call, so a failed undo cannot be tried again.
  UndoStep step = std::move(*undo_);
  undo_.reset();
  std::vector<std::int64_t> ids;
  try {
    // A delete step restores whole articles; otherwise the saved statuses are written back.
    if (!step.deleted.empty()) {
      call_store(store_, [store = store_, deleted = step.deleted] {
        db::restore_articles(store, deleted);
      });
      for (const db::Article& a : step.deleted) ids.push_back(a.id);
    } else {
      call_store(store_, [store = store_, statuses = step.statuses] {
        db::restore_articles_status(store, statuses);
      });
      for (const db::StatusBefore& b : step.statuses) ids.push_back(b.id);
    }
  } catch (const StoreWaitGivenUp&) {
    return;  // the window is closing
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
      // A status stored as none is reported as unread.
      emit status_changed(b.id, b.status ? to_qstring(*b.status) : unread);
    }
  }
  // Reads the list again so restored articles reappear, then selects them where they landed.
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
    // The topmost listed row becomes current; ids not listed are skipped, and with none listed the
    // selection is left alone.
    if (first < 0 || row < first) first = row;
    rows.select(model_->index(row, 0), model_->index(row, ArticleListModel::column_count - 1));
  }
  if (first < 0) return;
  // Moves the current index without touching the selection, which the next line then replaces in
  // one step.
  selection->setCurrentIndex(model_->index(first, 0), QItemSelectionModel::NoUpdate);
  selection->select(rows, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  view_->scrollTo(model_->index(first, 0));
}

bool ArticleList::is_listed(std::int64_t id) const {
  return model_->row_of(id) >= 0;
}

void ArticleList::add_selected_to_calendar() {
  const auto id = selected_id();
  // Without prompts_ there is nowhere to ask for the file, so nothing happens.
  if (!id || prompts_ == nullptr) return;
  std::optional<db::Article> article;
  try {
    article =
        call_store(store_, [store = store_, id = *id] { return db::fetch_article(store, id); });
  } catch (const std::exception&) {
  }
  if (article) export_deadline_calendar(*prompts_, dialog_parent_, *article);
}

void ArticleList::delete_selected_article() {
  const std::vector<int> rows = selected_rows();
  if (rows.empty()) return;
  const bool yes =
      prompts_->ask_yes_no_warning(dialog_parent_, QStringLiteral("情報の削除"),
                                   delete_question(rows.size(), store_.team != nullptr));
  if (!yes) return;
  // Local unread flags must be read before the rows are removed.
  std::vector<bool> were_unread = store_.team ? std::vector<bool>() : model_->unread_rows(rows);
  std::vector<std::int64_t> ids;
  ids.reserve(rows.size());
  for (const int row : rows) ids.push_back(*model_->id_at(row));
  std::vector<db::Article> deleted;
  try {
    // All of them or none, so an undo puts back exactly what went.
    deleted = call_store(store_, [store = store_, ids] { return db::delete_articles(store, ids); });
  } catch (const StoreWaitGivenUp&) {
    return;  // the window is closing
  } catch (const std::exception&) {
    prompts_->error(dialog_parent_, QStringLiteral("削除できませんでした"),
                    QStringLiteral("情報を削除できませんでした。\n"
                                   "しばらく時間をおいてから、もう一度お試しください。"));
    return;
  }
  // An empty answer means none of the selected articles was still stored.
  if (deleted.empty()) {
    prompts_->warning(dialog_parent_, QStringLiteral("削除できませんでした"),
                      QStringLiteral("対象の情報が見つかりませんでした。"));
    return;
  }
  if (store_.team) were_unread = unread_before(ids, deleted);
  std::vector<int> gone_rows;
  std::vector<bool> gone_unread;
  // Walks ids and the deleted articles together in order, so an id the store did not delete is
  // skipped: ids 5, 7 and 9 with 5 and 9 deleted remove only those two rows.
  std::size_t next = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (next >= deleted.size() || deleted[next].id != ids[i]) continue;
    ++next;
    gone_rows.push_back(rows[i]);
    gone_unread.push_back(were_unread[i]);
    emit article_deleted(ids[i]);
  }
  const QString count = QString::number(deleted.size());
  // Offered before the rows leave the model; the undo step owns the deleted articles.
  offer_undo({}, std::move(deleted), QStringLiteral("%1件を削除しました").arg(count));
  model_->remove_rows(gone_rows, gone_unread);
  try {
    // A publisher whose last article went falls back to すべて, which is a new filter.
    if (filter_bar_->refresh_source_choices()) {
      load_rows();
    } else {
      select_row_at(gone_rows.front());
    }
    // Rereads the store's totals, since deleted articles leave them.
    refresh_counts();
  } catch (const std::exception&) {
  }
}

}  // namespace norta::gui
