// Where data/ and logs/ go when the program folder cannot be written.
#include <QtTest>

#include <fstream>

#include "startup.h"
#include "support/temp_dir.h"

using norta::gui::can_write_data_folders;
using norta::gui::choose_data_root;
using norta::testing::TempDir;

namespace {
// A folder whose data/ cannot be made: a plain file stands where the folder would be. This
// holds for root as well, which permission bits would not stop.
std::filesystem::path blocked_folder(const TempDir& dir, const char* name) {
  const auto root = dir.path() / name;
  std::filesystem::create_directories(root);
  std::ofstream(root / "data") << "not a folder";
  return root;
}
}  // namespace

class TestStartup final : public QObject {
  Q_OBJECT
 private slots:
  void program_folder_first() {
    TempDir dir;
    const auto chosen = choose_data_root(dir.path() / "program", dir.path() / "user");
    QVERIFY(chosen.has_value());
    QCOMPARE(QString::fromStdString(chosen->string()),
             QString::fromStdString((dir.path() / "program").string()));
    QVERIFY(std::filesystem::is_directory(dir.path() / "program" / "data"));
    QVERIFY(std::filesystem::is_directory(dir.path() / "program" / "logs"));
    QVERIFY(!std::filesystem::exists(dir.path() / "user"));
    QVERIFY(!std::filesystem::exists(dir.path() / "program" / "data" / ".write-test"));
  }

  void per_user_folder_when_the_program_folder_fails() {
    TempDir dir;
    const auto program = blocked_folder(dir, "program");
    QVERIFY(!can_write_data_folders(program));
    const auto chosen = choose_data_root(program, dir.path() / "user");
    QVERIFY(chosen.has_value());
    QCOMPARE(QString::fromStdString(chosen->string()),
             QString::fromStdString((dir.path() / "user").string()));
  }

  // An installed program (<prefix>/bin beside <prefix>/share/quorvix-norta) goes to the
  // per-user folder even though its own folder can be written, as it can by root; a build
  // tree's bin/ without that share folder keeps its data beside the executable.
  void installed_layout_keeps_data_per_user() {
    TempDir dir;
    const auto prefix = dir.path() / "usr";
    std::filesystem::create_directories(prefix / "bin");
    QVERIFY(!norta::gui::installed_share_dir(prefix / "bin").has_value());
    QCOMPARE(choose_data_root(prefix / "bin", dir.path() / "user").value(), prefix / "bin");

    std::filesystem::create_directories(prefix / "share" / "quorvix-norta");
    std::filesystem::remove_all(prefix / "bin" / "data");
    std::filesystem::remove_all(prefix / "bin" / "logs");
    for (const auto& program : {prefix / "bin", prefix / "bin" / ""}) {
      QCOMPARE(norta::gui::installed_share_dir(program).value(),
               prefix / "share" / "quorvix-norta");
      QCOMPARE(choose_data_root(program, dir.path() / "user").value(), dir.path() / "user");
    }
    QVERIFY(!std::filesystem::exists(prefix / "bin" / "data"));
    QVERIFY(!choose_data_root(prefix / "bin", blocked_folder(dir, "blocked")).has_value());
  }

  void none_when_both_fail() {
    TempDir dir;
    QVERIFY(!choose_data_root(blocked_folder(dir, "a"), blocked_folder(dir, "b")).has_value());
    QVERIFY(!choose_data_root(blocked_folder(dir, "c"), {}).has_value());
  }
};

QTEST_GUILESS_MAIN(TestStartup)
#include "test_startup.moc"
