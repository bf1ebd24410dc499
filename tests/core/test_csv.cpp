#include <gtest/gtest.h>

#include "text/csv.h"

namespace {

using norta::text::append_csv_record;
using norta::text::csv_field;

TEST(CsvField, QuotesOnlyWhereNeeded) {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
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
  append_csv_record(out, {});
  EXPECT_EQ(out, "重要度,日付\r\n,\"x,y\",\r\n\r\n");
}

}  // namespace
