#pragma once
#include <initializer_list>
#include <string>
#include <string_view>

// CSV as spreadsheet programs read it: fields separated by commas, a field enclosed in double
// quotes only when it holds a comma, a double quote or a line break, inner quotes doubled, and
// every record ended by CR LF. Line breaks inside a field are kept as they are.
namespace norta::text {

inline constexpr std::string_view UTF8_BOM = "\xEF\xBB\xBF";

std::string csv_field(std::string_view value);

// A stored text made safe for a spreadsheet cell: ill-formed UTF-8 becomes U+FFFD, and a text
// that a spreadsheet would run as a formula (beginning with =, +, -, @, a tab or a carriage
// return) gets a leading apostrophe, which shows it as text. Other texts pass unchanged.
std::string spreadsheet_text(std::string_view value);
void append_csv_record(std::string& out, std::initializer_list<std::string_view> fields);

}  // namespace norta::text
