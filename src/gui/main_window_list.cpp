// The article list: loading under the filters, the publisher choices, rows and count texts.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QSignalBlocker>
#include <QTreeView>
#include <algorithm>

#include "article_list_model.h"
#include "main_window.h"
#include "prompts.h"

namespace norta::gui {

namespace {

std::string to_std(const QString& text) {
  return text.toStdString();
}

}  // namespace

void MainWindow::_load_articles() {
  try {
    _refresh_source_combo();
    auto loaded = std::make_shared<std::vector<db::Article>>(db::fetch_articles(
        _store, to_std(_filter_status->currentText()), to_std(_filter_importance->currentText()),
        to_std(_filter_source_type->currentText()), to_std(_filter_source()),
        _hide_low->isChecked()));
    _articles = std::move(loaded);
    _refresh_tree();
  } catch (const std::exception&) {
    // The list stays as it was; the raw engine message is not for the user.
    if (_prompts != nullptr) {
      _prompts->error(this, QStringLiteral("一覧の読み込みエラー"),
                      QStringLiteral("記事の一覧を読み込めませんでした。\n"
                                     "しばらく時間をおいてから、もう一度お試しください。"));
    }
  }
}

void MainWindow::_refresh_source_combo() {
  if (_source_combo == nullptr) return;
  const QString current = _source_combo->currentText();
  QStringList choices{QString::fromUtf8(db::FILTER_ALL)};
  for (const std::string& source : db::fetch_distinct_sources(_store)) {
    choices << QString::fromStdString(source);
  }
  QStringList shown;
  for (int i = 0; i < _source_combo->count(); ++i) shown << _source_combo->itemText(i);
  // Refilling the choices must not trigger another load from inside this one; unchanged
  // choices are left alone, so a pick in the open list is not disturbed by its own reload.
  const QSignalBlocker blocker(_source_combo);
  if (shown != choices) {
    _source_combo->clear();
    _source_combo->addItems(choices);
  }
  const int index = choices.indexOf(current);
  _source_combo->setCurrentIndex(index >= 0 ? index : 0);
}

void MainWindow::_refresh_tree() {
  _model->set_articles(_articles);
  const db::ArticleCounts counts = db::count_articles(_store);
  if (_articles->empty()) {
    _count_var->setText(
        counts.total == 0
            ? QStringLiteral("表示 0件 / 全0件 — 更新確認を押してください")
            : QStringLiteral("表示 0件 / 全%1件 — フィルター条件に一致なし").arg(counts.total));
    return;
  }
  const auto shown_unread = std::count_if(
      _articles->begin(), _articles->end(),
      [](const db::Article& a) { return a.status.has_value() && *a.status == db::STATUS_UNREAD; });
  _count_var->setText(QStringLiteral("表示 %1件 / 全%2件（未読 %3件 / 全未読 %4件）")
                          .arg(_articles->size())
                          .arg(counts.total)
                          .arg(shown_unread)
                          .arg(counts.unread));
}

}  // namespace norta::gui
