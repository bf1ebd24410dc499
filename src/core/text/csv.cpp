/*
 * Writes CSV text. csv_field quotes a field only when it must, and append_csv_record joins the
 * fields with commas and ends the record with CR LF. spreadsheet_text guards a value against
 * formula execution and ill-formed UTF-8 before it becomes a field.
 */
#include "text/csv.h"

#include "text/utf8.h"

namespace norta::text {

std::string csv_field(std::string_view value) {
  if (value.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(value);
  std::string quoted;
  quoted.reserve(value.size() + 2);
  quoted += '"';
  for (const char c : value) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

std::string spreadsheet_text(std::string_view value) {
  std::string out;
  out.reserve(value.size() + 1);
  if (!value.empty() &&
      std::string_view("=+-@\t\r").find(value.front()) != std::string_view::npos) {
    out += '\'';
  }
  for (std::size_t i = 0; i < value.size();) {
    const std::size_t from = i;
    const char32_t cp = next_code_point(value, i);
    // A U+FFFD that did not come from its own three bytes came from ill-formed input, and it is
    // written as a well-formed replacement character; everything else is copied byte for byte.
    if (cp == U'\uFFFD' && value.substr(from, i - from) != "\xEF\xBF\xBD") {
      append_utf8(out, cp);
    } else {
      out.append(value, from, i - from);
    }
  }
  return out;
}

void append_csv_record(std::string& out, std::initializer_list<std::string_view> fields) {
  bool first = true;
  for (const std::string_view field : fields) {
    if (!first) out += ',';
    first = false;
    out += csv_field(field);
  }
  out += "\r\n";
}

}  // namespace norta::text
