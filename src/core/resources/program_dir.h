#pragma once
#include <filesystem>

namespace norta::resources {

// The folder holding the running executable, from the executable's own path, which files
// shipped beside it (the seed keywords, the help) are looked up in. Empty when the system
// cannot tell it.
std::filesystem::path program_dir();

}  // namespace norta::resources
