// What the keyword editor's buttons do to its working list: add, delete, the presets, and the
// save that replaces the stored list in one transaction.
#include <QComboBox>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QTreeView>
#include <algorithm>
#include <exception>
#include <set>

#include "keyword_editor.h"
#include "keyword_list_model.h"
#include "prompts.h"
#include "store_wait.h"
#include "text/utf8.h"

namespace norta::gui {

// One above the largest id in the working list: ids 3, 7 and 5 give 8, and an empty list gives 1.
// Deleting the top record frees its id for the next added one.
std::int64_t KeywordEditorDialog::next_id() const {
  std::int64_t top = 0;
  for (const db::Keyword& k : keywords_) top = std::max(top, k.id);
  return top + 1;
}

void KeywordEditorDialog::add_keyword() {
  // Trimmed first, so a box holding only spaces adds nothing and padded text is compared without
  // its padding.
  const std::string text = text::trim(new_text_box_->text().toStdString());
  if (text.empty()) return;
  // Exact text match over the whole working list, whatever the category or filter.
  const bool taken = std::any_of(keywords_.begin(), keywords_.end(),
                                 [&text](const db::Keyword& k) { return k.text == text; });
  if (taken) {
    prompts_->warning(
        this, QStringLiteral("重複"),
        QStringLiteral("「%1」はすでに登録されています。").arg(QString::fromStdString(text)));
    return;
  }
  // A new record starts switched on, takes the category chosen in the box and goes to the end of
  // the saving order.
  keywords_.push_back(db::Keyword{next_id(), text, category_box_->currentText().toStdString(), 1});
  // Cleared only after a successful add; after a duplicate warning the typed text stays for
  // correction.
  new_text_box_->clear();
  refresh_list();
}

void KeywordEditorDialog::delete_selected() {
  // Rows are identified by their ID_ROLE id, not by row number, because the list shows only the
  // filtered records and its rows do not match positions in keywords_.
  const QModelIndexList selected = tree_view_->selectionModel()->selectedRows();
  if (selected.isEmpty()) return;
  std::set<std::int64_t> ids;
  for (const QModelIndex& index : selected) {
    ids.insert(index.data(KeywordListModel::ID_ROLE).toLongLong());
  }
  if (!prompts_->ask_yes_no(
          this, QStringLiteral("削除確認"),
          QStringLiteral("選択した %1 件のキーワードを削除します。よろしいですか？")
              .arg(selected.size()))) {
    return;
  }
  // Nothing is removed before the confirmation; then every record with a selected id goes.
  std::erase_if(keywords_, [&ids](const db::Keyword& k) { return ids.count(k.id) > 0; });
  refresh_list();
}

void KeywordEditorDialog::preset_primary() {
  if (!prompts_->ask_yes_no(
          this, QStringLiteral("確認"),
          QStringLiteral(
              "主要な法令・実務上の重要語のみを「確認対象」にし、それ以外を「対象外」に"
              "切り替えます。\n\n個別のチェック状態が上書きされます。よろしいですか？"))) {
    return;
  }
  // Covers every record, including those the filters hide.
  for (db::Keyword& k : keywords_) k.enabled = db::is_primary_keyword(k.text) ? 1 : 0;
  refresh_list();
}

void KeywordEditorDialog::preset_all_on() {
  if (!prompts_->ask_yes_no(
          this, QStringLiteral("確認"),
          QStringLiteral("すべてのキーワードを「確認対象」に切り替えます。\n\n"
                         "情報量が大幅に増える可能性があります。よろしいですか？"))) {
    return;
  }
  for (db::Keyword& k : keywords_) k.enabled = 1;
  refresh_list();
}

void KeywordEditorDialog::preset_all_off() {
  if (!prompts_->ask_yes_no(
          this, QStringLiteral("確認"),
          QStringLiteral("すべてのキーワードを「対象外」に切り替えます。\n\n"
                         "この状態では、更新確認しても一覧には何も追加されなくなります。"
                         "よろしいですか？"))) {
    return;
  }
  for (db::Keyword& k : keywords_) k.enabled = 0;
  refresh_list();
}

void KeywordEditorDialog::preset_visible_on() {
  set_visible_enabled(true);
}

void KeywordEditorDialog::preset_visible_off() {
  set_visible_enabled(false);
}

void KeywordEditorDialog::set_visible_enabled(bool on) {
  // These are positions in keywords_, so the loop below writes to them directly; records hidden by
  // the filters keep their state.
  const std::vector<std::size_t> visible = filtered_keywords();
  if (visible.empty()) {
    prompts_->info(this, QStringLiteral("表示中の項目なし"),
                   QStringLiteral("現在の絞り込み条件では、対象となる行がありません。"));
    return;
  }
  const QString question = QStringLiteral(
                               "現在表示中の %1 件を「%2」に切り替えます。\n\n"
                               "（表示されていない項目は変更されません）\nよろしいですか？")
                               .arg(static_cast<qsizetype>(visible.size()))
                               .arg(on ? QStringLiteral("確認対象") : QStringLiteral("対象外"));
  if (!prompts_->ask_yes_no(this, QStringLiteral("確認"), question)) return;
  for (std::size_t i : visible) keywords_[i].enabled = on ? 1 : 0;
  refresh_list();
}

void KeywordEditorDialog::save() {
  try {
    // The lambda holds its own copies of the store handle and the working list.
    call_store(store_,
               [store = store_, keywords = keywords_] { db::save_keywords(store, keywords); });
  } catch (const std::exception&) {
    // The replacement is one transaction: the store keeps its old list, and the dialog stays
    // open with every edit so nothing typed is lost.
    return;
  }
  close();
}

}  // namespace norta::gui
