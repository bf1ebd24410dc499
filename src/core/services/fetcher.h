#pragma once
#include <array>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "db/database.h"
#include "net/http_client.h"
#include "services/sources/sites.h"

// The table of watched sources and the update run over the enabled ones.
namespace norta::services {

struct SourceEntry {
  std::string id;
  std::string name;
  std::string kind;
  std::string source_type;
  std::string category;
  std::string description;
  std::string feed_path;  // path of the feed on the source's site, for kind "rss"; else empty
  int max_items = 30;
  bool enabled = true;
};

struct SourceResult {
  std::string source_name;
  std::string source_type;
  int fetched_count = 0;
  int matched_count = 0;
  int added_count = 0;
  int skipped_count = 0;
  int error_count = 0;
  std::string error_message;  // empty when the source worked
};

extern const std::vector<SourceEntry> SOURCES;
extern const std::map<std::string, int> FETCH_LIMIT_MAP;
inline constexpr const char* DEFAULT_FETCH_LIMIT_MODE = "standard";
extern const std::set<std::string> DEFAULT_OFF_SOURCES;

}  // namespace norta::services
