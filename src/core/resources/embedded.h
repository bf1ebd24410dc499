#pragma once
#include <string_view>

// Read-only copies of shipped files, compiled into the program.
namespace norta::resources {
std::string_view initial_keywords_json();
}
