#pragma once
#include <optional>
#include <string>
#include <vector>

// The record every source adapter returns for one publication, and the result convention the
// adapters share: a list of items plus an error text that is empty on success (and then the
// list may still be empty). Adapters never throw.
namespace norta::sources {

inline constexpr const char* SOURCE_TYPE_PUBCOMMENT = "パブコメ";
inline constexpr const char* SOURCE_TYPE_RSS = "省庁RSS";
inline constexpr const char* SOURCE_TYPE_HTML = "省庁HTML";

struct SourceItem {
  std::string title;
  std::string summary;
  std::string source;
  std::string published_date;  // YYYY-MM-DD or empty
  std::string url;
  std::string category;
  std::string source_type;
  std::vector<std::string> raw_keywords;
  std::optional<std::string> external_id;
};

struct FetchResult {
  std::vector<SourceItem> items;
  std::string error;  // empty on success
};

}  // namespace norta::sources
