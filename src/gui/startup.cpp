/*
 * Decides where the program keeps its writable data and reads its command line. choose_data_root
 * first asks installed_share_dir whether the executable sits in a <prefix>/bin beside an existing
 * share folder. If so, only the per-user folder is tried; otherwise the program folder is tried
 * and then the per-user folder. A folder is accepted only when can_write_in succeeds for both its
 * data and logs subfolders. parse_start_options turns the arguments into StartOptions, and
 * sites_for turns its sites_file into the sites table.
 */
#include "startup.h"

#include <fstream>
#include <stdexcept>
#include <system_error>

namespace norta::gui {

namespace fs = std::filesystem;

namespace {
// Makes the folder if needed, then proves it writable by creating, writing and flushing a probe
// file; the probe's removal is best-effort and its failure does not change the answer.
bool can_write_in(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (!fs::is_directory(dir, ec)) return false;
  const fs::path probe = dir / ".write-test";
  {
    std::ofstream out(probe, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out << "ok";
    if (!out.flush()) return false;
  }
  fs::remove(probe, ec);
  return true;
}
}  // namespace

bool can_write_data_folders(const fs::path& root) {
  return !root.empty() && can_write_in(root / "data") && can_write_in(root / "logs");
}

std::optional<fs::path> installed_share_dir(const fs::path& program_dir) {
  const fs::path dir = program_dir.lexically_normal();
  // A trailing separator leaves an empty last element; the folder's own name is wanted.
  const fs::path bin = dir.has_filename() ? dir : dir.parent_path();
  if (bin.filename() != "bin") return std::nullopt;
  const fs::path share = bin.parent_path() / "share" / "quorvix-norta";
  std::error_code ec;
  if (!fs::is_directory(share, ec)) return std::nullopt;
  return share;
}

std::optional<fs::path> choose_data_root(const fs::path& program_dir,
                                         const fs::path& per_user_dir) {
  if (installed_share_dir(program_dir)) {
    if (can_write_data_folders(per_user_dir)) return per_user_dir;
    return std::nullopt;
  }
  if (can_write_data_folders(program_dir)) return program_dir;
  if (can_write_data_folders(per_user_dir)) return per_user_dir;
  return std::nullopt;
}

StartOptions parse_start_options(const QStringList& arguments) {
  StartOptions options;
  for (qsizetype i = 0; i < arguments.size(); ++i) {
    const QString& argument = arguments[i];
    if (argument == QStringLiteral("--sites")) {
      // Both the spaced and the = form are accepted; the spaced form consumes the next argument,
      // so ["--sites", "a.json"] is handled in one pass of the loop.
      if (i + 1 >= arguments.size() || arguments[i + 1].isEmpty()) {
        throw std::invalid_argument("--sites にはファイルを指定してください。");
      }
      options.sites_file = fs::path(arguments[++i].toStdU16String());
    } else if (argument.startsWith(QStringLiteral("--sites="))) {
      // mid(8) skips the eight characters of "--sites=", so "--sites=a.json" gives a.json;
      // "--store=" below is also eight characters long.
      options.sites_file = fs::path(argument.mid(8).toStdU16String());
    } else if (argument == QStringLiteral("--store")) {
      if (i + 1 >= arguments.size() || arguments[i + 1].isEmpty()) {
        throw std::invalid_argument(
            "--store にはチームのサーバーを postgresql://利用者@ホスト:ポート/データベース の形で"
            "指定してください。");
      }
      options.team_store = arguments[++i].toStdString();
    } else if (argument.startsWith(QStringLiteral("--store="))) {
      options.team_store = argument.mid(8).toStdString();
    } else {
      throw std::invalid_argument("不明なオプションです：" + argument.toStdString());
    }
  }
  return options;
}

sources::Sites sites_for(const StartOptions& options) {
  if (!options.sites_file) return sources::default_sites();
  return sources::load_sites_file(*options.sites_file);
}

}  // namespace norta::gui
