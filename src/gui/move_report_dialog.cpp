/*
 * Turns a db::MoveReport into what the user sees after a move to the team's server. move_summary
 * puts five counts into one message. MoveReportDialog lists each entry of report.differing as a
 * read-only row of five columns. The dialog builds everything in its constructor and deletes
 * itself when closed, so it must be created with new and is not deleted by its caller.
 */
#include "move_report_dialog.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTreeView>
#include <QVBoxLayout>

#include "dialog_parts.h"
#include "style.h"
#include "text_convert.h"

namespace norta::gui {

// %3 is the size of report.differing, the same entries the dialog lists as rows; the other four
// values are counts used as they are.
QString move_summary(const db::MoveReport& report) {
  return QStringLiteral(
             "チームのサーバーへ移しました。\n\n"
             "写した記事：%1 件\n"
             "チームのサーバーにすでにあった記事：%2 件\n"
             "　うち、ステータスかメモが異なる記事：%3 件（チームの内容のまま残しています）\n"
             "削除した記事のアドレス：%4 件\n"
             "追加したキーワード：%5 件")
      .arg(report.copied)
      .arg(report.skipped)
      .arg(static_cast<qsizetype>(report.differing.size()))
      .arg(report.deleted_addresses)
      .arg(report.keywords_added);
}

MoveReportDialog::MoveReportDialog(QWidget* parent, const db::MoveReport& report)
    : QDialog(parent) {
  setAttribute(Qt::WA_DeleteOnClose);
  setObjectName(QStringLiteral("MoveReportDialog"));
  setWindowTitle(QStringLiteral("チームのサーバーと異なる記事"));
  setWindowModality(Qt::ApplicationModal);
  setSizeGripEnabled(true);
  setFont(ui_font(10));
  resize(860, 420);

  auto* root = new QVBoxLayout(this);
  auto* intro = new QLabel(
      QStringLiteral("次の記事はチームのサーバーにすでにあり、ステータスかメモがこのパソコンと"
                     "異なります。チームの内容は変えていません。必要なら、一覧で直してください。"),
      this);
  intro->setTextFormat(Qt::PlainText);
  intro->setWordWrap(true);
  root->addWidget(intro);

  auto* model = new QStandardItemModel(0, 5, this);
  model->setHorizontalHeaderLabels(
      {QStringLiteral("記事"), QStringLiteral("チームのステータス"), QStringLiteral("チームのメモ"),
       QStringLiteral("このパソコンのステータス"), QStringLiteral("このパソコンのメモ")});
  // Each difference becomes one row with its five strings in the header's column order; the
  // tooltip repeats the text so a cell cut short by its width can still be read whole.
  for (const db::MoveDifference& d : report.differing) {
    QList<QStandardItem*> row;
    for (const std::string* text :
         {&d.title, &d.team_status, &d.team_memo, &d.local_status, &d.local_memo}) {
      auto* item = new QStandardItem(to_qstring(*text));
      item->setEditable(false);
      item->setToolTip(to_qstring(*text));
      row << item;
    }
    model->appendRow(row);
  }
  auto* view = new QTreeView(this);
  view->setObjectName(QStringLiteral("move_differences"));
  view->setModel(model);
  view->setRootIsDecorated(false);
  view->setUniformRowHeights(true);
  view->setSelectionBehavior(QAbstractItemView::SelectRows);
  view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Only columns 0 to 3 get widths: 260 for the title and 130 each for the team status, team memo
  // and local status; the last column, this computer's memo, takes whatever width is left.
  view->header()->setStretchLastSection(true);
  view->setColumnWidth(0, 260);
  for (int column = 1; column < 4; ++column) view->setColumnWidth(column, 130);
  root->addWidget(view, 1);

  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  auto* close_button = make_dialog_button(QStringLiteral("閉じる"), this);
  // Because of WA_DeleteOnClose, close() also deletes the dialog and its model.
  connect(close_button, &QPushButton::clicked, this, &QDialog::close);
  buttons->addWidget(close_button);
  root->addLayout(buttons);
}

}  // namespace norta::gui
