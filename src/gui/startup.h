#pragma once
#include <filesystem>
#include <optional>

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

// The folder holding the running executable, from the executable's own path.
std::filesystem::path executable_dir();

}  // namespace norta::gui
