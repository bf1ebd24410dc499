#pragma once
#include <filesystem>
#include <optional>

// Where the program keeps its data/ and logs/ folders.
namespace norta::gui {

// True when data/ and logs/ exist (or can be made) under `root` and a file can be written in
// each of them.
bool can_write_data_folders(const std::filesystem::path& root);

// The program folder when it can be written, else the per-user folder when that can; none when
// neither can.
std::optional<std::filesystem::path> choose_data_root(const std::filesystem::path& program_dir,
                                                      const std::filesystem::path& per_user_dir);

// The folder holding the running executable, from the executable's own path.
std::filesystem::path executable_dir();

}  // namespace norta::gui
