/*
 * Pins down the CSV export's text rules. csv_field wraps a field in double quotes only when it
 * holds a comma, a double quote, CR or LF, and doubles each inner quote. append_csv_record joins
 * fields with commas and ends every record with CR LF. spreadsheet_text puts an apostrophe before
 * a cell that starts like a formula and swaps broken UTF-8 for the replacement character.
 */
#include <gtest/gtest.h>

#include "text/csv.h"

namespace {

using norta::text::append_csv_record;
using norta::text::csv_field;
using norta::text::spreadsheet_text;

TEST(CsvField, QuotesOnlyWhereNeeded) {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  // Spaces and single quotes need no quoting, so those fields pass through bare.
  const Case cases[] = {
      {"", ""},
      {"景品表示法", "景品表示法"},
      {"a b", "a b"},
      {"'single'", "'single'"},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"\"", "\"\"\"\""},
      {"line1\nline2", "\"line1\nline2\""},
      {"line1\r\nline2", "\"line1\r\nline2\""},
      {"cr\ronly", "\"cr\ronly\""},
  };
  for (const auto& c : cases) EXPECT_EQ(csv_field(c.in), c.out) << c.in;
}

TEST(CsvRecord, JoinsFieldsAndEndsWithCrLf) {
  std::string out;
  append_csv_record(out, {"重要度", "日付"});
  append_csv_record(out, {"", "x,y", ""});
  // An empty field list still writes its CR LF, which is the trailing empty line in the expected
  // text.
  append_csv_record(out, {});
  EXPECT_EQ(out, "重要度,日付\r\n,\"x,y\",\r\n\r\n");
}

// Cells a spreadsheet would run as a formula are shown as text; everything else is unchanged,
// and broken UTF-8 never reaches the file.
TEST(SpreadsheetText, FormulaStartsAreQuotedAndBrokenUtf8Replaced) {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  const Case cases[] = {
      {"", ""},
      {"=HYPERLINK(\"http://x\")", "'=HYPERLINK(\"http://x\")"},
      {"+81-3", "'+81-3"},
      {"-1", "'-1"},
      {"@SUM(A1)", "'@SUM(A1)"},
      {"\tx", "'\tx"},
      {"\rx", "'\rx"},
      {"a=b", "a=b"},
      {"＝全角は式にならない", "＝全角は式にならない"},
      {"2026-05-15", "2026-05-15"},
      {"'already", "'already"},
      {"ok\xFFok", "ok\xEF\xBF\xBDok"},
      {"\xE3\x81", "\xEF\xBF\xBD"},
      {"=\xC0", "'=\xEF\xBF\xBD"},
      {"本物の\xEF\xBF\xBD", "本物の\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) EXPECT_EQ(spreadsheet_text(c.in), c.out) << c.in;
}

}  // namespace
