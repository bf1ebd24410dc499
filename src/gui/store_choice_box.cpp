/*
 * Builds the データ管理 group that edits which store the next start opens and acts on team servers. The
 * constructor builds the widgets, then fills them from the local file's kept choice. The test,
 * save and move buttons each call a public method through a wrapper that turns escaping exceptions
 * into red text under the buttons. test_connection and move_to_team hand their server work to
 * call_store with a Store holding only the team connection, while save_choice writes to running_'s
 * local file and says whether a restart is needed. team_kept_ and running_.team together decide
 * whether the move button is enabled.
 */
#include "store_choice_box.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <exception>
#include <initializer_list>
#include <memory>
#include <utility>

#include "db/team_failure.h"
#include "db/team_move.h"
#include "db/team_store.h"
#include "dialog_parts.h"
#include "move_report_dialog.h"
#include "prompts.h"
#include "store_wait.h"
#include "style.h"
#include "text_convert.h"

namespace norta::gui {

const QString StoreChoiceBox::RESTART_NOTICE =
    QStringLiteral("保存先の変更は、ノルタの再起動後に反映されます");
const QString StoreChoiceBox::CONNECTED = QStringLiteral("接続できました");

namespace {

constexpr const char* TEXT_COLOR = "#1E293B";
constexpr const char* MUTED_COLOR = "#64748B";
constexpr const char* GOOD_COLOR = "#15803D";
constexpr const char* BAD_COLOR = "#B91C1C";

QLineEdit* make_field(QWidget* parent, const char* name) {
  auto* field = new QLineEdit(parent);
  field->setObjectName(QString::fromLatin1(name));
  field->setFont(ui_font(10));
  return field;
}

}  // namespace

StoreChoiceBox::StoreChoiceBox(QWidget* parent, db::Store running, Prompts* prompts)
    : QGroupBox(QStringLiteral(" データの保存先 "), parent),
      running_(std::move(running)),
      prompts_(prompts) {
  setObjectName(QStringLiteral("storeChoiceGroup"));
  setFont(ui_font(10, true));
  setStyleSheet(QStringLiteral(
                    "QGroupBox#storeChoiceGroup { font-weight: bold; font-size: 10pt; color: %1; }")
                    .arg(QString::fromLatin1(TEXT_COLOR)));
  build_ui();
  StoreChoice kept;
  try {
    kept = read_store_choice(running_);
  } catch (const std::exception&) {
    // An unreadable local file is shown as the local choice, with the computer's user as member.
    kept.member = to_utf8(default_member_name());
  }
  show_choice(kept);
}

void StoreChoiceBox::build_ui() {
  const QString text_color = QString::fromLatin1(TEXT_COLOR);
  const QString muted = QString::fromLatin1(MUTED_COLOR);
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(18, 12, 18, 12);
  grid->setHorizontalSpacing(8);
  grid->setVerticalSpacing(6);

  local_choice_ = new QRadioButton(QStringLiteral("このパソコン"), this);
  local_choice_->setObjectName(QStringLiteral("local_store_choice"));
  team_choice_ = new QRadioButton(QStringLiteral("チームのサーバー（PostgreSQL）"), this);
  team_choice_->setObjectName(QStringLiteral("team_store_choice"));
  for (QRadioButton* choice : {local_choice_, team_choice_}) choice->setFont(ui_font(10));
  // The group makes the two radio buttons exclusive.
  auto* choices = new QButtonGroup(this);
  choices->addButton(local_choice_);
  choices->addButton(team_choice_);
  auto* choice_row = new QHBoxLayout();
  choice_row->addWidget(local_choice_);
  choice_row->addSpacing(16);
  choice_row->addWidget(team_choice_);
  choice_row->addStretch(1);
  grid->addLayout(choice_row, 0, 0, 1, 4);

  const auto caption = [&](const QString& text, int row, int column) {
    grid->addWidget(make_dialog_label(text, this, muted, 10), row, column, Qt::AlignLeft);
  };
  host_ = make_field(this, "team_host");
  host_->setPlaceholderText(QStringLiteral("db.example.jp"));
  port_ = new QSpinBox(this);
  port_->setObjectName(QStringLiteral("team_port"));
  // The range 1–65535 is that of a TCP port; the spin box starts at 5432 until show_choice sets
  // the kept port.
  port_->setRange(1, 65535);
  port_->setValue(DEFAULT_TEAM_PORT);
  port_->setFont(ui_font(10));
  database_ = make_field(this, "team_database");
  user_ = make_field(this, "team_user");
  member_ = make_field(this, "member_name");
  member_->setToolTip(QStringLiteral("チームのほかの人に表示される名前です"));
  ca_file_ = make_field(this, "team_ca_file");
  ca_file_->setPlaceholderText(QStringLiteral("（任意）管理者から受け取った CA 証明書"));
  browse_ = make_dialog_button(QStringLiteral("参照…"), this);
  caption(QStringLiteral("ホスト"), 1, 0);
  grid->addWidget(host_, 1, 1);
  caption(QStringLiteral("ポート"), 1, 2);
  grid->addWidget(port_, 1, 3);
  caption(QStringLiteral("データベース"), 2, 0);
  grid->addWidget(database_, 2, 1);
  caption(QStringLiteral("ユーザー"), 2, 2);
  grid->addWidget(user_, 2, 3);
  caption(QStringLiteral("表示名"), 3, 0);
  grid->addWidget(member_, 3, 1);
  caption(QStringLiteral("CA 証明書"), 4, 0);
  auto* ca_row = new QHBoxLayout();
  ca_row->addWidget(ca_file_, 1);
  ca_row->addWidget(browse_);
  grid->addLayout(ca_row, 4, 1, 1, 3);
  auto* password_note = make_dialog_label(
      QStringLiteral("パスワードはここでは入力しません。PostgreSQL のパスワードファイル（.pgpass）"
                     "に置いてください。"),
      this, muted, 9);
  password_note->setWordWrap(true);
  grid->addWidget(password_note, 5, 0, 1, 4);

  test_ = make_dialog_button(QStringLiteral("接続テスト"), this);
  test_->setObjectName(QStringLiteral("connection_test_button"));
  auto* save = make_dialog_button(QStringLiteral("この保存先を使う"), this);
  save->setObjectName(QStringLiteral("store_choice_save_button"));
  move_ = make_dialog_button(QStringLiteral("チームのサーバーへ移す"), this);
  move_->setObjectName(QStringLiteral("move_to_team_button"));
  move_->setToolTip(
      QStringLiteral("このパソコンの記事（ステータス・メモを含む）、削除した記事のアドレス、"
                     "キーワードをチームのサーバーへ写します"));
  result_ = make_dialog_label(QString(), this, text_color, 10);
  result_->setObjectName(QStringLiteral("connection_result"));
  result_->setWordWrap(true);
  result_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto* button_row = new QHBoxLayout();
  button_row->addWidget(test_);
  button_row->addWidget(save);
  button_row->addStretch(1);
  button_row->addWidget(move_);
  grid->addLayout(button_row, 6, 0, 1, 4);
  grid->addWidget(result_, 7, 0, 1, 4);
  grid->setColumnStretch(1, 3);
  grid->setColumnStretch(3, 2);

  // Only the team button's toggle is watched; with two exclusive buttons, every change of choice
  // toggles it.
  connect(team_choice_, &QRadioButton::toggled, this, [this] { update_enabled(); });
  connect(browse_, &QPushButton::clicked, this, [this] {
    const QString chosen = prompts_->open_file(
        this, QStringLiteral("CA 証明書を選ぶ"),
        {QStringLiteral("証明書 (*.crt *.pem *.cer)"), QStringLiteral("すべて (*)")});
    if (!chosen.isEmpty()) ca_file_->setText(chosen);
  });
  // A handler's failure must not unwind through the event loop, which would end the program.
  const auto guarded = [this](void (StoreChoiceBox::*step)()) {
    return [this, step] {
      try {
        (this->*step)();
      } catch (const std::exception& e) {
        show_result(to_qstring(e.what()), QString::fromLatin1(BAD_COLOR));
      }
    };
  };
  connect(test_, &QPushButton::clicked, this, guarded(&StoreChoiceBox::test_connection));
  connect(save, &QPushButton::clicked, this, guarded(&StoreChoiceBox::save_choice));
  connect(move_, &QPushButton::clicked, this, guarded(&StoreChoiceBox::move_to_team));
}

void StoreChoiceBox::show_choice(const StoreChoice& choice) {
  // team_kept_ follows the kept address, not the radio button, so the move button stays enabled
  // while the user only toggles to this computer.
  team_kept_ = !choice.team_address.empty();
  const TeamFields f = team_fields_of(choice.team_address);
  host_->setText(f.host);
  port_->setValue(f.port);
  database_->setText(f.database);
  user_->setText(f.user);
  ca_file_->setText(f.ca_file);
  // Settings the fields don't show are held here so that fields() writes them back into the next
  // address unchanged.
  other_settings_ = f.other;
  member_->setText(to_qstring(choice.member));
  (team_kept_ ? team_choice_ : local_choice_)->setChecked(true);
  update_enabled();
}

TeamFields StoreChoiceBox::fields() const {
  TeamFields f;
  f.host = host_->text();
  f.port = port_->value();
  f.database = database_->text();
  f.user = user_->text();
  f.ca_file = ca_file_->text();
  f.other = other_settings_;
  return f;
}

void StoreChoiceBox::update_enabled() {
  const bool team = team_choice_->isChecked();
  // The address fields, member name, browse and test are usable only while the team choice is
  // checked.
  for (QWidget* w : std::initializer_list<QWidget*>{host_, port_, database_, user_, member_,
                                                    ca_file_, browse_, test_}) {
    w->setEnabled(team);
  }
  // Moving needs a server: one the local file keeps or the one the window runs on, whichever radio
  // button is checked.
  move_->setEnabled(team_kept_ || running_.team != nullptr);
}

void StoreChoiceBox::show_result(const QString& text, const QString& color) {
  style_dialog_label(result_, color, 10);
  result_->setText(text);
}

QString StoreChoiceBox::connection_result() const {
  // The text the result label shows now, that is, the last show_result text.
  return result_->text();
}

void StoreChoiceBox::test_connection() {
  std::shared_ptr<db::TeamStore> team;
  try {
    // Building the address and opening the store both report refusals as TeamAddressError, shown
    // before any schema work.
    team = open_team_store(team_address_of(fields()), to_utf8(member_->text().trimmed()));
  } catch (const db::TeamAddressError& refused) {
    show_result(to_qstring(refused.what()), QString::fromLatin1(BAD_COLOR));
    return;
  }
  show_result(QStringLiteral("接続しています…"), QString::fromLatin1(MUTED_COLOR));
  // A store of its own, so the wait is for this connection alone.
  const db::Store probe{running_.base_dir, std::nullopt, team};
  try {
    // ensure_schema runs through call_store, so the UI keeps answering while the server is
    // contacted.
    call_store(probe, [team] { db::team::ensure_schema(*team); });
  } catch (const StoreWaitGivenUp&) {
    return;  // the window is closing
  } catch (const std::exception& failure) {
    // Server failures pass through describe_team_failure before they are shown.
    show_result(to_qstring(db::describe_team_failure(failure.what())),
                QString::fromLatin1(BAD_COLOR));
    return;
  }
  show_result(CONNECTED, QString::fromLatin1(GOOD_COLOR));
}

void StoreChoiceBox::save_choice() {
  StoreChoice choice;
  choice.member = to_utf8(member_->text().trimmed());
  // A blank member name is saved as the computer's user, the same default that read_store_choice
  // gives.
  if (choice.member.empty()) choice.member = to_utf8(default_member_name());
  if (team_choice_->isChecked()) {
    try {
      choice.team_address = team_address_of(fields());
      // The address is also checked against the store's own rules here, so a refused one is never
      // saved.
      db::read_team_address(choice.team_address);
    } catch (const db::TeamAddressError& refused) {
      prompts_->error(this, QStringLiteral("保存先を変更できません"), to_qstring(refused.what()));
      return;
    }
  }
  StoreChoice before;
  try {
    // The previous choice is read before saving so the message can say whether anything changed; a
    // failure in either step stops before show_choice.
    before = read_store_choice(running_);
    save_store_choice(running_, choice);
  } catch (const std::exception& failure) {
    prompts_->error(this, QStringLiteral("保存できませんでした"),
                    QStringLiteral("保存先の設定を保存できませんでした。\n\n%1")
                        .arg(to_qstring(failure.what())));
    return;
  }
  show_choice(choice);
  const bool team_next = !choice.team_address.empty();
  // The running store counts too. Example: the window was started with --store while the local
  // file keeps no address. Saving this computer again leaves address and member as before, but
  // team_next is false and running_.team is set, so the restart notice is shown.
  const bool changed = choice.team_address != before.team_address ||
                       choice.member != before.member || team_next != (running_.team != nullptr);
  prompts_->info(this, QStringLiteral("データの保存先"),
                 changed ? RESTART_NOTICE : QStringLiteral("保存先は変わっていません。"));
}

void StoreChoiceBox::move_to_team() {
  // The team store the window runs on is used as is; otherwise one is opened from the kept choice,
  // not from the fields being edited.
  std::shared_ptr<db::TeamStore> team = running_.team;
  if (!team) {
    try {
      const StoreChoice kept = read_store_choice(running_);
      team = open_team_store(kept.team_address, kept.member);
    } catch (const std::exception& refused) {
      prompts_->error(this, QStringLiteral("チームのサーバーへ移せません"),
                      to_qstring(refused.what()));
      return;
    }
  }
  if (!prompts_->ask_yes_no(
          this, QStringLiteral("チームのサーバーへ移す"),
          QStringLiteral(
              "このパソコンの記事（ステータス・メモ・締切を含む）、削除した記事のアドレス、"
              "キーワードをチームのサーバーへ写します。\n"
              "チームのサーバーにすでにある記事は上書きしません。\n"
              "このパソコンのデータはそのまま残ります。\n\n"
              "実行しますか？"))) {
    return;
  }
  const db::Store on_server{running_.base_dir, std::nullopt, team};
  db::MoveReport report;
  try {
    // The local store is copied into the lambda by its init-capture; the call runs under the
    // server's Store, so call_store waits on that connection.
    report = call_store(
        on_server, [local = running_.local(), team] { return db::move_to_team(local, *team); });
  } catch (const StoreWaitGivenUp&) {
    return;
  } catch (const std::exception& failure) {
    prompts_->error(this, QStringLiteral("チームのサーバーへ移せませんでした"),
                    QStringLiteral("何も移していません。\n\n%1")
                        .arg(to_qstring(db::describe_team_failure(failure.what()))));
    return;
  }
  prompts_->info(this, QStringLiteral("チームのサーバーへ移す"), move_summary(report));
  // A non-empty report.differing opens a MoveReportDialog with show(), so it does not block this
  // handler.
  if (!report.differing.empty()) (new MoveReportDialog(window(), report))->show();
  // on_moved_ runs only when the window works on the team store, the only case in which the data
  // it shows was written to.
  if (running_.team && on_moved_) on_moved_();
}

}  // namespace norta::gui
