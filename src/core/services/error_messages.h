#pragma once
#include <optional>
#include <string>
#include <string_view>

// Turns a failed source's raw technical error text into what happened and what to do, in the
// user's words, and shortens source names for the narrow progress texts. Pure functions.
namespace norta::services {

struct HumanizedError {
  std::string reason;  // what happened
  std::string action;  // what the user can do
  std::string raw;     // the raw text, unchanged; never shown in the report
};

// No record for an empty text; otherwise the first of the ten ordered rules that matches
// (the last one matches everything).
std::optional<HumanizedError> humanize_error(std::string_view raw);

// The short form of a source's full name, or the name unchanged when the table lacks it
// (exact, whole-text match).
std::string short_source_name(std::string_view name);

}  // namespace norta::services
