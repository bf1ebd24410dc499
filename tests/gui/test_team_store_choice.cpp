// データ管理 over the team store: the choice of the store kept in this computer's file, the
// connection test against a real server and the refusals of the address's rules, the move of
// this computer's articles onto the server, and the team-wide deletes asked about or refused.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QTreeView>
#include <map>
#include <memory>
#include <string>

#include "article_list.h"
#include "data_management_dialog.h"
#include "db/team_store.h"
#include "main_window.h"
#include "move_report_dialog.h"
#include "store_choice.h"
#include "store_choice_box.h"
#include "support/pg_cluster.h"
#include "support/temp_dir.h"
#include "support_articles.h"
#include "support_dialog.h"
#include "support_prompts.h"

using norta::gui::DataManagementDialog;
using norta::gui::StoreChoiceBox;
using norta::testing::find;
using norta::testing::make_article;
using norta::testing::PgCluster;

namespace {

namespace db = norta::db;
namespace gui = norta::gui;

// This computer's file, set up, and a dialog over it or over a team store.
struct ChoiceFixture {
  norta::testing::TempDir dir;
  db::Store local{dir.path(), std::nullopt};
  norta::testing::ScriptedPrompts prompts;
  std::unique_ptr<QWidget> main = std::make_unique<QWidget>();
  QPointer<DataManagementDialog> dialog;

  ChoiceFixture() { db::initialize_db(local); }
  ~ChoiceFixture() { delete dialog.data(); }

  DataManagementDialog& open(const db::Store& store) {
    dialog = new DataManagementDialog(main.get(), store, &prompts);
    dialog->show();
    QTest::qWait(0);
    return *dialog;
  }
  DataManagementDialog& open() { return open(local); }

  template <typename T>
  T* field(const char* name) const {
    return find<T>(*dialog, name);
  }
  void choose_team(const std::string& database, const QString& user = QStringLiteral("postgres")) {
    field<QRadioButton>("team_store_choice")->setChecked(true);
    field<QLineEdit>("team_host")->setText(QStringLiteral("127.0.0.1"));
    field<QSpinBox>("team_port")->setValue(PgCluster::shared().port());
    field<QLineEdit>("team_database")->setText(QString::fromStdString(database));
    field<QLineEdit>("team_user")->setText(user);
  }
  QString test_connection() const {
    field<QPushButton>("connection_test_button")->click();
    return field<QLabel>("connection_result")->text();
  }
  std::string kept(const char* key) const { return db::get_app_state(local, key); }
};

std::map<std::string, std::string> parameters_of(const std::string& address) {
  const db::TeamAddress a = db::read_team_address(address);
  return {a.parameters.begin(), a.parameters.end()};
}

std::string refusal(const std::string& address) {
  try {
    db::read_team_address(address);
  } catch (const db::TeamAddressError& e) {
    return e.what();
  }
  return {};
}

}  // namespace

class TeamStoreChoiceTest final : public QObject {
  Q_OBJECT

 private slots:
  // What libpq reads from the address is what the fields held, whatever their characters; and a
  // kept address comes back into the same fields.
  void the_fields_make_an_address_libpq_reads_back() {
    norta::testing::TempDir dir;
    const QString ca = QString::fromStdString((dir.path() / "CA 証明書 #1.pem").string());
    const struct {
      gui::TeamFields fields;
      std::map<std::string, std::string> read;
    } cases[] = {
        {{QStringLiteral("127.0.0.1"),
          5433,
          QStringLiteral("norta"),
          QStringLiteral("yamada"),
          {},
          {}},
         {{"host", "127.0.0.1"}, {"port", "5433"}, {"dbname", "norta"}, {"user", "yamada"}}},
        {{QStringLiteral("::1"),
          5432,
          QStringLiteral("法務/共有 db"),
          QStringLiteral("yamada@legal"),
          ca,
          {}},
         {{"host", "::1"},
          {"dbname", "法務/共有 db"},
          {"user", "yamada@legal"},
          {"sslrootcert", ca.toStdString()}}},
        {{QStringLiteral("localhost"), 5432, QStringLiteral("a?b&c=d"), {}, {}, {}},
         {{"host", "localhost"}, {"dbname", "a?b&c=d"}}},
    };
    for (const auto& c : cases) {
      const std::string address = gui::team_address_of(c.fields);
      auto read = parameters_of(address);
      for (const auto& [key, value] : c.read) QCOMPARE(read[key], value);
      QCOMPARE(read.count("password"), std::size_t{0});
      const gui::TeamFields back = gui::team_fields_of(address);
      QCOMPARE(back.host, c.fields.host);
      QCOMPARE(back.port, c.fields.port);
      QCOMPARE(back.database, c.fields.database);
      QCOMPARE(back.user, c.fields.user);
      QCOMPARE(back.ca_file, c.fields.ca_file);
    }
    // Settings the fields do not show stay with the address.
    gui::TeamFields kept = gui::team_fields_of(
        "postgresql://yamada@127.0.0.1:5432/norta?sslmode=disable&application_name=x");
    QCOMPARE(parameters_of(gui::team_address_of(kept))["sslmode"], std::string("disable"));
    QVERIFY_THROWS_EXCEPTION(db::TeamAddressError, gui::team_address_of({}));
  }

  void the_choice_is_kept_in_this_computers_file_until_the_next_start() {
    ChoiceFixture f;
    f.open();
    QVERIFY(f.field<QRadioButton>("local_store_choice")->isChecked());
    QVERIFY(!f.field<QLineEdit>("team_host")->isEnabled());
    QVERIFY(!f.field<QPushButton>("move_to_team_button")->isEnabled());
    QCOMPARE(f.field<QLineEdit>("member_name")->text(), gui::default_member_name());

    f.choose_team("norta", QStringLiteral("yamada"));
    f.field<QLineEdit>("member_name")->setText(QStringLiteral("山田 花子"));
    f.field<QPushButton>("store_choice_save_button")->click();
    QCOMPARE(f.prompts.last()->text, StoreChoiceBox::RESTART_NOTICE);
    const std::string address =
        "postgresql://yamada@127.0.0.1:" + std::to_string(PgCluster::shared().port()) + "/norta";
    QCOMPARE(f.kept(gui::TEAM_ADDRESS_KEY), address);
    QCOMPARE(f.kept(gui::MEMBER_KEY), std::string("山田 花子"));
    QVERIFY(f.field<QPushButton>("move_to_team_button")->isEnabled());
    // The next start opens it; --store still wins.
    QCOMPARE(gui::store_choice_for_start(std::nullopt, f.local).team_address, address);
    QCOMPARE(gui::store_choice_for_start(std::string("postgresql://x@127.0.0.1/y"), f.local)
                 .team_address,
             std::string("postgresql://x@127.0.0.1/y"));

    // Opened again, the dialog shows the kept choice; going back to this computer forgets it.
    delete f.dialog.data();
    f.open();
    QVERIFY(f.field<QRadioButton>("team_store_choice")->isChecked());
    QCOMPARE(f.field<QLineEdit>("team_user")->text(), QStringLiteral("yamada"));
    QCOMPARE(f.field<QLineEdit>("member_name")->text(), QStringLiteral("山田 花子"));
    f.field<QRadioButton>("local_store_choice")->setChecked(true);
    f.field<QPushButton>("store_choice_save_button")->click();
    QCOMPARE(f.kept(gui::TEAM_ADDRESS_KEY), std::string());
    QVERIFY(gui::store_choice_for_start(std::nullopt, f.local).team_address.empty());
  }

  // An address the rules refuse is not kept, and the refusal is shown as the store words it.
  void a_refused_address_is_told_as_it_is_and_not_kept() {
    ChoiceFixture f;
    f.open();
    f.choose_team("norta");
    f.field<QLineEdit>("team_host")->setText(QStringLiteral("db.example.jp"));
    f.field<QLineEdit>("team_ca_file")->setText(QStringLiteral("/no/such/ca.pem"));
    f.field<QPushButton>("store_choice_save_button")->click();
    const auto* error = f.prompts.last(QStringLiteral("error"));
    QVERIFY(error != nullptr);
    const std::string expected = refusal(
        "postgresql://postgres@db.example.jp:" + std::to_string(PgCluster::shared().port()) +
        "/norta?sslrootcert=%2Fno%2Fsuch%2Fca.pem");
    QVERIFY(!expected.empty());
    QCOMPARE(error->text, QString::fromStdString(expected));
    QCOMPARE(f.kept(gui::TEAM_ADDRESS_KEY), std::string());
  }

  void the_connection_test_tells_how_it_went() {
    PgCluster& cluster = PgCluster::shared();
    ChoiceFixture f;
    f.open();
    f.choose_team(cluster.fresh_database());
    QCOMPARE(f.test_connection(), StoreChoiceBox::CONNECTED);

    // A role that may not set the schema up hears which command the administrator runs.
    cluster.exec(
        "DO $$ BEGIN IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'sato') THEN "
        "CREATE ROLE sato LOGIN; END IF; END $$");
    f.choose_team(cluster.fresh_database(), QStringLiteral("sato"));
    QVERIFY2(f.test_connection().contains(QStringLiteral("norta-probe store-setup")),
             qPrintable(f.test_connection()));

    // Nothing listens there: the words say what to check, the library's message follows.
    f.choose_team("norta");
    f.field<QSpinBox>("team_port")->setValue(1);
    const QString refused = f.test_connection();
    QVERIFY2(refused.contains(QStringLiteral("接続を受け付けませんでした")), qPrintable(refused));
  }

  // A kept address with a weak sslmode for a host off this computer is refused before anything
  // connects, in the store's words.
  void a_weak_sslmode_for_a_remote_host_is_refused() {
    ChoiceFixture f;
    const std::string weak = "postgresql://yamada@db.example.jp:5432/norta?sslmode=require";
    db::set_app_state(f.local, gui::TEAM_ADDRESS_KEY, weak);
    f.open();
    QCOMPARE(f.field<QLineEdit>("team_host")->text(), QStringLiteral("db.example.jp"));
    QCOMPARE(f.test_connection(), QString::fromStdString(refusal(weak)));
    QVERIFY(f.test_connection().contains(QStringLiteral("sslmode=require")));
  }

  // The move runs against the kept team store: the counts are told, the differing article is
  // listed, the team's row stays.
  void moving_tells_the_counts_and_lists_the_differences() {
    PgCluster& cluster = PgCluster::shared();
    const std::string address = cluster.address(cluster.fresh_database());
    ChoiceFixture f;
    norta::testing::TempDir elsewhere;  // the program that filled the team store
    const db::Store team{elsewhere.path(), std::nullopt, std::make_shared<db::TeamStore>(address)};
    db::initialize_db(team);
    db::upsert_articles(team, {make_article("https://example.go.jp/1", "告示", 2, "2026-05-01")});
    db::upsert_articles(f.local,
                        {make_article("https://example.go.jp/1", "告示", 2, "2026-05-01"),
                         make_article("https://example.go.jp/2", "通達", 2, "2026-05-02")});
    db::update_article_memo(f.local, 1, "手元のメモ");
    db::set_app_state(f.local, gui::TEAM_ADDRESS_KEY, address);
    f.open();
    f.prompts.yes_no_answers = {true};
    f.field<QPushButton>("move_to_team_button")->click();
    const auto* told = f.prompts.last(QStringLiteral("info"));
    QVERIFY(told != nullptr);
    QVERIFY2(told->text.contains(QStringLiteral("写した記事：1 件")), qPrintable(told->text));
    QVERIFY(told->text.contains(QStringLiteral("ステータスかメモが異なる記事：1 件")));
    auto* report = f.main->findChild<gui::MoveReportDialog*>();
    QVERIFY(report != nullptr);
    const auto* rows = find<QTreeView>(*report, "move_differences")->model();
    QCOMPARE(rows->rowCount(), 1);
    QCOMPARE(rows->index(0, 0).data().toString(), QStringLiteral("告示"));
    QCOMPARE(rows->index(0, 4).data().toString(), QStringLiteral("手元のメモ"));
    QCOMPARE(db::count_articles(team).total, std::int64_t{2});
    QCOMPARE(db::count_articles(team).memo_count, std::int64_t{0});
    delete report;
  }

  void clearing_a_team_store_is_refused() {
    PgCluster& cluster = PgCluster::shared();
    ChoiceFixture f;
    const db::Store team{
        f.dir.path(), std::nullopt,
        std::make_shared<db::TeamStore>(cluster.address(cluster.fresh_database()))};
    db::initialize_db(team);
    db::upsert_articles(team, {make_article("https://example.go.jp/1", "告示", 2, "2026-05-01")});
    f.open(team);
    f.prompts.yes_no_answers = {true, true};
    norta::testing::button(f.dialog, QStringLiteral("取得済み情報をクリア"))->click();
    QCOMPARE(f.prompts.calls.size(), std::size_t{1});
    QCOMPARE(f.prompts.calls[0].kind, QStringLiteral("warning"));
    QCOMPARE(f.prompts.calls[0].text, DataManagementDialog::TEAM_CLEAR_REFUSED);
    QCOMPARE(db::count_articles(team).total, std::int64_t{1});
  }

  void the_delete_question_says_the_whole_team_loses_it() {
    PgCluster& cluster = PgCluster::shared();
    norta::testing::TempDir dir;
    const db::Store team{
        dir.path(), std::nullopt,
        std::make_shared<db::TeamStore>(cluster.address(cluster.fresh_database()))};
    db::initialize_db(team);
    db::upsert_articles(team, {make_article("https://example.go.jp/1", "告示", 2, "2026-05-01")});
    norta::testing::ScriptedPrompts prompts;
    gui::MainWindow window(gui::MainWindowDeps{team, dir.path(), &prompts});
    window.show();
    auto* list = find<QTreeView>(window, "article_list");
    list->selectionModel()->setCurrentIndex(
        list->model()->index(0, 0),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    prompts.yes_no_answers = {false};
    window.article_list()->delete_selected_article();
    const auto* asked = prompts.last(QStringLiteral("ask_yes_no_warning"));
    QVERIFY(asked != nullptr);
    QVERIFY2(asked->text.contains(QStringLiteral("チーム全員の一覧から削除されます")),
             qPrintable(asked->text));
    QCOMPARE(db::count_articles(team).total, std::int64_t{1});
  }
};

QTEST_MAIN(TeamStoreChoiceTest)
#include "test_team_store_choice.moc"
