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

  void none_when_both_fail() {
    TempDir dir;
    QVERIFY(!choose_data_root(blocked_folder(dir, "a"), blocked_folder(dir, "b")).has_value());
    QVERIFY(!choose_data_root(blocked_folder(dir, "c"), {}).has_value());
  }
};

QTEST_GUILESS_MAIN(TestStartup)
#include "test_startup.moc"
