// Selecting, sorting, and the context menu through which a status changes or an article goes.
#include <QAction>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QTreeView>
#include <array>
#include <utility>

#include "article_list_model.h"
#include "detail_pane.h"
#include "main_window.h"
#include "prompts.h"

namespace norta::gui {

namespace {

// Menu positions 0 to 3: the status each sets and its label.
constexpr std::array<std::pair<const char*, const char*>, 4> STATUS_ENTRIES = {{
    {"未読", "未読にする"},
    {"確認済み", "確認済みにする"},
    {"保留", "保留にする"},
    {"対応不要", "対応不要にする"},
}};

}  // namespace

// The first four actions are the status entries, in STATUS_ENTRIES order, followed by a separator
// and the delete action; _refresh_context_menu_marks finds the status actions by position, so an
// action inserted before them would receive the marks.
void MainWindow::_build_context_menu() {
  _context_menu = new QMenu(this);
  _context_menu->setObjectName(QStringLiteral("article_menu"));
  _context_menu->setTearOffEnabled(false);
  for (const auto& [status, label] : STATUS_ENTRIES) {
    const QString value = QString::fromUtf8(status);
    QAction* action = _context_menu->addAction(QString::fromUtf8(label));
    // Each lambda holds its own copy of the status text, so every action sets the status it was
    // built with.
    connect(action, &QAction::triggered, this, [this, value] { _change_selected_status(value); });
  }
  _context_menu->addSeparator();
  QAction* remove = _context_menu->addAction(QStringLiteral("この情報を削除"));
  connect(remove, &QAction::triggered, this, &MainWindow::_delete_selected_article);

  // With CustomContextMenu the tree emits customContextMenuRequested with a position in its
  // viewport, which _on_tree_right_click maps to the screen.
  _tree->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(_tree, &QWidget::customContextMenuRequested, this, &MainWindow::_on_tree_right_click);
  connect(_tree->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &MainWindow::_on_select);
  // A section number outside the model's columns is ignored; any other section sorts by that
  // column's id.
  connect(_tree->header(), &QHeaderView::sectionClicked, this, [this](int section) {
    if (section >= 0 && section < ArticleListModel::column_count) {
      _sort_by(ArticleListModel::COLUMNS[section].id);
    }
  });
  connect(_detail, &DetailPane::memo_saved, this, &MainWindow::_on_memo_saved);
}

// Only the first selected row counts; an empty selection or a row whose record_index is negative,
// such as the empty-state row, gives nullopt.
std::optional<std::int64_t> MainWindow::_selected_article_id() const {
  const QModelIndexList rows = _tree->selectionModel()->selectedRows();
  if (rows.isEmpty()) return std::nullopt;
  const auto index = _model->record_index(rows.first().row());
  if (index < 0) return std::nullopt;
  return (*_articles)[index].id;
}

void MainWindow::_on_select() {
  const QModelIndexList rows = _tree->selectionModel()->selectedRows();
  if (rows.isEmpty()) return;
  const auto index = _model->record_index(rows.first().row());
  if (index < 0) return;
  // The pane gets the list's own record; sharing the batch keeps it alive across a reload.
  _detail->load_article(std::shared_ptr<db::Article>(_articles, &(*_articles)[index]));
}

// The clicked row is selected before the menu opens, because the status and delete actions act on
// the selection, not on the click position.
void MainWindow::_on_tree_right_click(const QPoint& pos) {
  const QModelIndex index = _tree->indexAt(pos);
  if (!index.isValid()) return;
  const auto record = _model->record_index(index.row());
  if (record < 0) return;  // the empty-state row has no menu
  _tree->selectionModel()->setCurrentIndex(
      index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  _tree->setFocus(Qt::MouseFocusReason);
  _on_select();
  const auto& status = (*_articles)[record].status;
  // A record without a status passes an empty string, which matches no entry, so no action gets a
  // mark.
  _refresh_context_menu_marks(status ? QString::fromStdString(*status) : QString());
  _context_menu->popup(_tree->viewport()->mapToGlobal(pos));
}

void MainWindow::_refresh_context_menu_marks(const QString& current_status) {
  const QList<QAction*> actions = _context_menu->actions();
  // If the menu has fewer actions than entries, the loop stops at the last action there is.
  for (std::size_t i = 0; i < STATUS_ENTRIES.size(); ++i) {
    if (static_cast<qsizetype>(i) >= actions.size()) break;
    const auto& [status, label] = STATUS_ENTRIES[i];
    const bool current = current_status == QString::fromUtf8(status);
    // The current status gets a leading dot; every other entry gets two spaces in its place.
    actions[static_cast<qsizetype>(i)]->setText(
        (current ? QStringLiteral("● ") : QStringLiteral("  ")) + QString::fromUtf8(label));
  }
}

void MainWindow::_change_selected_status(const QString& status) {
  if (const auto id = _selected_article_id()) _update_article_status(*id, status);
}

// The store is written first; if that fails, an error box is shown and neither the list nor the
// pane changes.
void MainWindow::_update_article_status(std::int64_t article_id, const QString& status) {
  const std::string value = status.toStdString();
  try {
    db::update_article_status(_store, article_id, value);
  } catch (const std::exception&) {
    _prompts->error(this, QStringLiteral("ステータスの変更エラー"),
                    QStringLiteral("ステータスを変更できませんでした。\n"
                                   "しばらく時間をおいてから、もう一度お試しください。"));
    return;
  }
  // The record in the list's batch gets the new status too, and the loop stops at the first match.
  for (db::Article& article : *_articles) {
    if (article.id == article_id) {
      article.status = value;
      break;
    }
  }
  // Cosmetic: the pane shows the new status at once; the store already holds it.
  try {
    // The pane is reloaded only when it shows the changed article.
    if (_detail->_article && _detail->_article->id == article_id) {
      _detail->_article->status = value;
      _detail->load_article(_detail->_article);
    }
  } catch (...) {
  }
  _load_articles();
}

// Nothing happens without a selection or when the user answers no; ask_yes_no_warning starts the
// real box on いいえ.
void MainWindow::_delete_selected_article() {
  const auto id = _selected_article_id();
  if (!id) return;
  const bool yes =
      _prompts->ask_yes_no_warning(this, QStringLiteral("情報の削除"),
                                   QStringLiteral("この情報を一覧から削除します。\n"
                                                  "ステータスとメモも削除されます。\n"
                                                  "キーワード設定・取得設定は変更されません。\n"
                                                  "\n"
                                                  "削除しますか？"));
  if (!yes) return;
  bool deleted = false;
  try {
    // false means the store found no such article, which gets a warning of its own instead of the
    // error box.
    deleted = db::delete_article(_store, *id);
  } catch (const std::exception&) {
    _prompts->error(this, QStringLiteral("削除できませんでした"),
                    QStringLiteral("情報を削除できませんでした。\n"
                                   "しばらく時間をおいてから、もう一度お試しください。"));
    return;
  }
  if (!deleted) {
    _prompts->warning(this, QStringLiteral("削除できませんでした"),
                      QStringLiteral("対象の情報が見つかりませんでした。"));
    return;
  }
  try {
    // The pane is emptied only when it was showing the deleted article.
    if (_detail->_article && _detail->_article->id == *id) {
      _detail->_article.reset();
      _detail->_show_empty();
    }
  } catch (...) {
  }
  _load_articles();
}

// The direction flips on every call whatever the column: a click sorts with _sort_reverse as it
// stands, and the next click, on this or any other column, uses the opposite.
void MainWindow::_sort_by(std::string_view col) {
  const int column = ArticleListModel::column_of(col);
  // An unknown column id neither sorts nor flips the direction.
  if (column < 0) return;
  _model->sort_rows(column, _sort_reverse);
  _sort_reverse = !_sort_reverse;
}

void MainWindow::_on_memo_saved(qint64 article_id, const QString& memo) {
  // After a reload the pane may hold an earlier copy of the record; the list's record of the
  // same article learns the memo here, so picking the row again shows what was stored.
  for (db::Article& article : *_articles) {
    if (article.id == article_id) {
      article.user_memo = memo.toStdString();
      break;
    }
  }
}

}  // namespace norta::gui
