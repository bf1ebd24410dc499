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
  // What the publisher wrote about the item beyond its title, exactly as it stands in the
  // summary; empty when the summary is a sentence of the program's own (the title-based lead,
  // an agency's advice). Keywords are matched and importance rated on the title and this text,
  // never on program text.
  std::string own_text;
  // The category the publisher gave the item; empty when `category` is a default of the
  // program's (an adapter's, the source table's).
  std::string own_category;
  // A public comment call's deadline as Japan wall-clock time, "2026-12-25T23:59:00"; empty
  // for a call whose deadline line could not be read; none for items of other sources and calls
  // without a deadline line.
  std::optional<std::string> deadline;
};

struct FetchResult {
  std::vector<SourceItem> items;
  std::string error;     // empty on success
  int capped_count = 0;  // entries past the adapter's own cap, left unread
};

}  // namespace norta::sources
