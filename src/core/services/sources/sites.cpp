/*
 * Builds the Sites table from the catalogue's origins, either pointing every source at one origin
 * or overriding some origins from a JSON file. Both variants start from default_sites, so an id
 * they do not touch keeps its catalogue origin.
 */
#include "services/sources/sites.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "services/catalogue.h"

namespace norta::sources {

Sites default_sites() {
  Sites sites;
  for (const services::SourceEntry& entry : services::SOURCES)
    sites.origins[entry.id] = entry.origin;
  return sites;
}

Sites sites_all_at(const std::string& origin) {
  Sites sites = default_sites();
  // Only ids already in the catalogue are rewritten; no id is added.
  for (auto& [id, value] : sites.origins) value = origin;
  return sites;
}

Sites load_sites_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read the sites file");
  std::ostringstream buf;
  buf << in.rdbuf();
  nlohmann::json doc;
  try {
    doc = nlohmann::json::parse(buf.str());
  } catch (const nlohmann::json::exception& e) {
    throw std::runtime_error(std::string("the sites file is not JSON: ") + e.what());
  }
  if (!doc.is_object()) throw std::runtime_error("the sites file is not a JSON object");
  Sites sites = default_sites();
  // An id the catalogue lacks is added as given rather than rejected.
  for (const auto& [id, value] : doc.items()) {
    if (!value.is_string()) throw std::runtime_error("the origin of " + id + " is not a string");
    std::string origin = value.get<std::string>();
    while (!origin.empty() && origin.back() == '/') origin.pop_back();
    sites.origins[id] = origin;
  }
  return sites;
}

}  // namespace norta::sources
