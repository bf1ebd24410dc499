#pragma once
#include <QStringList>
#include <filesystem>
#include <optional>
#include <string>

#include "services/sources/sites.h"

// Where the program keeps its data/ and logs/ folders.
namespace norta::gui {

// True when data/ and logs/ exist (or can be made) under `root` and a file can be written in
// each of them.
bool can_write_data_folders(const std::filesystem::path& root);

// The folder of the program's read-only files when it is installed: the executable lies in
// <prefix>/bin and <prefix>/share/quorvix-norta exists. None for a program folder of its own
// (a build tree, an unpacked copy).
std::optional<std::filesystem::path> installed_share_dir(const std::filesystem::path& program_dir);

// An installed program keeps its data in the per-user folder, decided by the layout alone (an
// administrator could write beside the executable, and must not). Otherwise the program folder
// when it can be written, else the per-user folder when that can. None when the folder chosen
// cannot be written.
std::optional<std::filesystem::path> choose_data_root(const std::filesystem::path& program_dir,
                                                      const std::filesystem::path& per_user_dir);

// The program's command line. A user starts it without options; a maintainer may point the
// window at other hosts with --sites FILE, the JSON table of source id to origin that
// norta-probe takes.
struct StartOptions {
  std::optional<std::filesystem::path> sites_file;
  // The team store's address (--store postgresql://USER@HOST:PORT/DB); none: the local store.
  std::optional<std::string> team_store;
};
// `arguments` without the program's own name. Throws std::invalid_argument, with a message for
// the user, for an unknown option, or --sites or --store without its value.
StartOptions parse_start_options(const QStringList& arguments);
// The official sites' origins: the defaults, or those of the --sites file. Throws
// std::runtime_error with the reason when the file cannot be read or is malformed.
sources::Sites sites_for(const StartOptions& options);

}  // namespace norta::gui
