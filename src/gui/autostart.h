#pragma once
#include <filesystem>
#include <optional>
#include <string>

// Start with the computer: on Linux an XDG autostart entry in the user's configuration folder,
// on Windows a value under the user's Run key. Both name the running program's own path.
namespace norta::gui::autostart {

// The entry's file: $XDG_CONFIG_HOME/autostart/quorvix-norta.desktop, ~/.config when the
// variable is unset or not absolute; none without either.
std::optional<std::filesystem::path> entry_path();

// The desktop entry that starts `program`.
std::string desktop_entry(const std::filesystem::path& program);

// Whether the program is set to start with the computer.
bool enabled();
// Sets or removes the entry for `program`; false when it could not be written or removed.
bool set_enabled(bool on, const std::filesystem::path& program);

}  // namespace norta::gui::autostart
