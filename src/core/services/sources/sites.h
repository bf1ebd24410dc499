#pragma once
#include <filesystem>
#include <map>
#include <string>

// The https origins of the official sites. The program uses the defaults, the origins of the
// catalogue; tests and the probe pass another table. Keys are the source ids.
namespace norta::sources {

struct Sites {
  std::map<std::string, std::string> origins;

  // The origin for `id`, without a trailing "/". Throws std::out_of_range for an unknown id.
  const std::string& origin(const std::string& id) const { return origins.at(id); }
};

Sites default_sites();

// Every source origin replaced by `origin` (a loopback test server, say).
Sites sites_all_at(const std::string& origin);

// Reads a JSON object from id to origin; ids it does not name keep their defaults. Throws
// std::runtime_error with the reason when the file cannot be read or is malformed.
Sites load_sites_file(const std::filesystem::path& file);

}  // namespace norta::sources
