/*
 * A modal dialog that shows how many articles, unread articles and articles with memos the store
 * holds, and lets the user delete the fetched articles. The constructor builds the widgets and
 * then reads the counts once. clear_articles refuses on a team store and reports when there is
 * nothing to delete. Otherwise it asks for confirmation, deletes, reports the number deleted,
 * reads the counts again and finally calls the opener's callback. The embedded StoreChoiceBox gets
 * its move callback through set_on_moved.
 */
#include "data_management_dialog.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <exception>
#include <string>
#include <utility>

#include "dialog_parts.h"
#include "prompts.h"
#include "services/failure_text.h"
#include "store_choice_box.h"
#include "store_wait.h"
#include "style.h"

namespace norta::gui {

const QString DataManagementDialog::EXPLANATION =
    QStringLiteral("取得済みの記事データを削除できます。キーワード設定・取得設定は残ります。");

const QString DataManagementDialog::WARNING_TEXT = QStringLiteral(
    "取得済みの記事、ステータス、メモをすべて削除します。\n"
    "キーワード設定と取得設定は残ります。\n\n"
    "この操作は元に戻せません。\n"
    "実行しますか？");

const QString DataManagementDialog::TEAM_CLEAR_REFUSED = QStringLiteral(
    "チームのサーバーの記事は、ここからは消去できません。サーバーの管理者に依頼して"
    "ください。");

namespace {

// These keys both name the value labels' objects and index stat_labels_; refresh_stats looks
// labels up by the same strings, so a key must change in both places.
constexpr const char* STAT_KEYS[] = {"total", "unread", "memo_count"};

}  // namespace

DataManagementDialog::DataManagementDialog(QWidget* parent, db::Store store, Prompts* prompts,
                                           std::function<void()> on_cleared)
    : QDialog(parent),
      store_(std::move(store)),
      prompts_(prompts),
      on_cleared_(std::move(on_cleared)) {
  // The dialog frees itself when closed, so the opener must not keep using its pointer afterwards.
  setAttribute(Qt::WA_DeleteOnClose);
  setObjectName(QStringLiteral("DataManagementDialog"));
  setWindowTitle(QStringLiteral("データ管理"));
  setWindowFlag(Qt::WindowMaximizeButtonHint, true);
  setSizeGripEnabled(true);
  setFont(ui_font(10));
  setStyleSheet(
      QStringLiteral("QDialog#DataManagementDialog { background: %1; }").arg(color("bg")));
  resize(640, 720);
  setMinimumSize(560, 680);
  // While the dialog is open, the application's other windows take no input.
  setWindowModality(Qt::ApplicationModal);

  build_ui();
  // Runs after build_ui because refresh_stats writes into the labels that build_ui registered in
  // stat_labels_.
  refresh_stats();
}

void DataManagementDialog::build_ui() {
  const QString text_color = color("text");
  const QString muted = color("muted");

  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);
  root->addWidget(make_dialog_header(this, {QStringLiteral("データ管理"), 48, 14, 18}));

  auto* explanation = make_dialog_label(EXPLANATION, this, text_color, 10);
  explanation->setWordWrap(true);
  explanation->setMaximumWidth(580 + 28);
  explanation->setContentsMargins(14, 10, 14, 10);
  root->addWidget(explanation);

  auto* box = new QGroupBox(QStringLiteral(" 現在の取得済みデータ "), this);
  box->setObjectName(QStringLiteral("statsGroup"));
  box->setFont(ui_font(10, true));
  box->setStyleSheet(
      QStringLiteral("QGroupBox#statsGroup { font-weight: bold; font-size: 10pt; color: %1; }")
          .arg(text_color));
  auto* grid = new QGridLayout(box);
  grid->setContentsMargins(18, 12, 18, 12);
  grid->setHorizontalSpacing(0);
  grid->setVerticalSpacing(6);
  const QString names[] = {QStringLiteral("取得済み記事："), QStringLiteral("うち未読：    "),
                           QStringLiteral("メモ付き：    ")};
  for (int row = 0; row < 3; ++row) {
    auto* name = make_dialog_label(names[row], box, muted, 10);
    // A minimum width of fourteen '0' widths gives the names the same width, so the values line up
    // in one column.
    name->setMinimumWidth(name->fontMetrics().horizontalAdvance(QLatin1Char('0')) * 14);
    auto* value = make_dialog_label(QStringLiteral("—"), box, text_color, 11, true);
    value->setObjectName(QStringLiteral("stat_%1").arg(QString::fromUtf8(STAT_KEYS[row])));
    // The map holds pointers only; the group box owns the labels as their Qt parent.
    stat_labels_[STAT_KEYS[row]] = value;
    grid->addWidget(name, row, 0, Qt::AlignLeft);
    grid->addWidget(value, row, 1, Qt::AlignLeft);
  }
  grid->setColumnStretch(1, 1);
  auto* box_wrap = new QVBoxLayout();
  box_wrap->setContentsMargins(14, 0, 14, 10);
  box_wrap->addWidget(box);
  root->addLayout(box_wrap);

  auto* note = make_dialog_label(
      QStringLiteral(
          "※ 取得済み記事を削除しても、キーワード設定・取得設定（ソースON/OFF・取得件数）"
          "は残ります。\n"
          "  必要であれば、削除前に「CSV出力」で一覧を保存しておいてください。"),
      this, muted, 9);
  note->setWordWrap(true);
  note->setMaximumWidth(580 + 28);
  note->setContentsMargins(14, 8, 14, 8);
  root->addWidget(note);

  auto* buttons = new QHBoxLayout();
  buttons->setContentsMargins(14, 4, 14, 10);
  buttons->setSpacing(8);
  auto* clear = new QPushButton(QStringLiteral("取得済み情報をクリア"), this);
  clear->setObjectName(QStringLiteral("clearButton"));
  clear->setProperty(STYLE_PROPERTY, QString::fromUtf8(DANGER_STYLE));
  // Not auto-default, so pressing Enter in the dialog never triggers the deletion button.
  clear->setAutoDefault(false);
  buttons->addWidget(clear);
  buttons->addStretch(1);
  root->addLayout(buttons);

  store_choice_ = new StoreChoiceBox(this, store_, prompts_);
  auto* choice_wrap = new QVBoxLayout();
  choice_wrap->setContentsMargins(14, 0, 14, 0);
  choice_wrap->addWidget(store_choice_);
  root->addLayout(choice_wrap);

  auto* closing = new QHBoxLayout();
  closing->setContentsMargins(14, 10, 14, 10);
  auto* close_button = new QPushButton(QStringLiteral("閉じる"), this);
  close_button->setAutoDefault(false);
  closing->addStretch(1);
  closing->addWidget(close_button);
  root->addLayout(closing);
  root->addStretch(1);

  connect(clear, &QPushButton::clicked, this, [this] {
    try {
      clear_articles();
    } catch (const std::exception&) {
      // Only reading the counts can fail here (the deletion reports its own failure). An
      // exception must not unwind through the event loop, which would end the program; the
      // press then simply has no effect, and the dialog stays usable.
    }
  });
  connect(close_button, &QPushButton::clicked, this, &QDialog::close);
}

QString DataManagementDialog::stat_text(const std::string& key) const {
  const auto it = stat_labels_.find(key);
  // An unknown key gives an empty string instead of a label's text.
  return it == stat_labels_.end() ? QString() : it->second->text();
}

void DataManagementDialog::refresh_stats() {
  const db::ArticleCounts counts =
      call_store(store_, [store = store_] { return db::count_articles(store); });
  const auto show = [this](const char* key, std::int64_t n) {
    // A count of 12 shows as "12 件".
    stat_labels_[key]->setText(QStringLiteral("%1 件").arg(n));
  };
  show("total", counts.total);
  show("unread", counts.unread);
  show("memo_count", counts.memo_count);
}

void DataManagementDialog::set_on_moved(std::function<void()> on_moved) {
  // store_choice_ exists from build_ui onward, so this is valid at any time after construction.
  store_choice_->set_on_moved(std::move(on_moved));
}

void DataManagementDialog::clear_articles() {
  // Every member's list would empty at once, and the team's memos go with it: that is the
  // administrator's decision, made on the server.
  if (store_.team) {
    prompts_->warning(this, QStringLiteral("消去できません"), TEAM_CLEAR_REFUSED);
    return;
  }
  // Counted directly instead of through call_store; an exception here reaches the catch in the
  // button's click handler.
  const db::ArticleCounts counts = db::count_articles(store_);
  // With no article left, the remembered addresses of deleted ones are still worth clearing.
  if (counts.total == 0 && db::count_deleted_urls(store_) == 0) {
    prompts_->info(this, QStringLiteral("削除対象なし"),
                   QStringLiteral("現在、取得済み記事はありません。"));
    return;
  }
  // A declined confirmation returns before anything is deleted.
  if (!prompts_->ask_yes_no_warning(this, QStringLiteral("確認"), WARNING_TEXT)) return;

  std::int64_t deleted = 0;
  try {
    // The returned number of deleted articles is what the completion message shows.
    deleted = db::clear_articles(store_);
  } catch (const std::exception& failure) {
    // The message names the kind of failure and its text, and the method returns without touching
    // the counts or the callback.
    prompts_->error(this, QStringLiteral("削除エラー"),
                    QStringLiteral("削除中にエラーが発生しました。\n\n%1: %2")
                        .arg(QString::fromStdString(services::failure_kind_name(failure)),
                             QString::fromUtf8(failure.what())));
    return;
  }
  prompts_->info(this, QStringLiteral("削除完了"),
                 QStringLiteral("%1 件の取得済み記事を削除しました。\n\n"
                                "キーワード設定と取得設定は残っています。\n"
                                "次回「更新確認」を押すと、公開情報から候補を再取得できます。")
                     .arg(deleted));
  // The counts are read again before the opener is told; if reading them throws, the exception
  // ends this method before on_cleared_ runs.
  refresh_stats();
  if (on_cleared_) {
    try {
      on_cleared_();
    } catch (...) {
      // The deletion has happened and was reported; a refresh failure of the opener must not
      // turn it into an error.
    }
  }
}

}  // namespace norta::gui
