/*
 * Tests the Japan-time helpers, the reading of free-form deadline lines, the countdowns shown for
 * a stored deadline, and the iCalendar file written for one. parse_deadline turns a line into a
 * stored Japan wall-clock string ending in seconds. The countdown and display helpers read that
 * string back and compare it, as an instant, with now. deadline_calendar_file builds a folded and
 * escaped VCALENDAR whose optional reminder is picked by reminder_trigger. The first test runs
 * under several TZ settings to show that results do not depend on the machine's own zone.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

#include "services/calendar_file.h"
#include "services/deadline.h"
#include "support/scoped_env.h"
#include "text/japan_time.h"

namespace norta::services {
namespace {

using namespace std::chrono;
using text::TimePoint;

// A Japan wall-clock time as an instant; 2026-12-16T00:00 in Japan is 15:00 UTC the day before.
TimePoint jst(const char* iso) {
  // EXPECT_TRUE flags a bad fixture, and value_or returns the epoch so the test keeps going
  // instead of dereferencing an empty optional.
  const auto at = text::parse_japan_iso(iso);
  EXPECT_TRUE(at) << iso;
  return at.value_or(TimePoint{});
}

TEST(JapanTime, ConvertsWhateverTheMachinesZone) {
  for (const char* zone : {"UTC", "America/New_York", "Pacific/Auckland", "Asia/Tokyo"}) {
    // ScopedEnv sets TZ for one iteration only, and tzset makes the C library read the value
    // again. After the loop, the second tzset picks up the restored value.
    norta::testing::ScopedEnv tz("TZ", zone);
    ::tzset();
    // 15:00 UTC plus Japan's nine hours is midnight of the next day. One millisecond earlier is
    // still 23:59:59 of the day before, so fractions are cut off, not rounded.
    const TimePoint utc_15h = sys_days{2026y / 12 / 15} + hours(15);
    EXPECT_EQ(text::japan_iso(utc_15h), "2026-12-16T00:00:00") << zone;
    EXPECT_EQ(text::japan_iso(utc_15h - milliseconds(1)), "2026-12-15T23:59:59") << zone;
    EXPECT_EQ(jst("2026-12-16T00:00"), utc_15h) << zone;
    EXPECT_EQ(text::japan_date(utc_15h), 2026y / 12 / 16) << zone;
  }
  ::tzset();
  // parse_japan_iso is strict. It rejects an empty string, 29 February in a year that is not a
  // leap year, hour 24, a space instead of T, fractional seconds and full-width digits, all of
  // which parse_deadline below handles or rejects on its own terms.
  for (const char* bad : {"", "2026-02-29T10:00", "2026-12-16T24:00", "2026-12-16 10:00",
                          "2026-12-16T10:00:00.5", "２０２６-12-16T10:00"}) {
    EXPECT_EQ(text::parse_japan_iso(bad), std::nullopt) << bad;
  }
  EXPECT_EQ(text::japanese_weekday(2026y / 12 / 25), "金");
  EXPECT_EQ(text::japanese_weekday(2026y / 12 / 27), "日");
}

TEST(ParseDeadline, ReadsTheShapesOfTheDeadlineLine) {
  struct Case {
    const char* line;
    std::optional<std::string> stored;
  };
  // A line may use slashes, full-width digits and separators, 年月日 with a weekday in brackets, or
  // trailing words; only the date and time are read. A date with no time closes at 23:59, and
  // 24:00 rolls to 00:00 of the next day: the 30th of June at 24:00 becomes 1 July 00:00.
  const Case cases[] = {
      {"2026/06/20 23:59", "2026-06-20T23:59:00"},
      {"2026/06/20 00:00", "2026-06-20T00:00:00"},
      {"2026/06/20 10:00", "2026-06-20T10:00:00"},
      {"2026/06/20 17:00（必着）", "2026-06-20T17:00:00"},
      {"2026/6/5 9:30", "2026-06-05T09:30:00"},
      {"２０２６／０６／２０　２３：５９", "2026-06-20T23:59:00"},
      {"2026年6月20日（土）17時00分", "2026-06-20T17:00:00"},
      {"令和8年 2026年12月25日(金) 23時59分まで", "2026-12-25T23:59:00"},
      {"2026-12-25T10:00", "2026-12-25T10:00:00"},
      {"2026/06/20", "2026-06-20T23:59:00"},        // a day alone closes at its end
      {"2026/06/30 24:00", "2026-07-01T00:00:00"},  // 24:00 is the next day's start
      {"2026/02/30 23:59", std::nullopt},
      {"2026/13/01 10:00", std::nullopt},
      {"2026/06/20 25:00", std::nullopt},
      // Hours without minutes, the morning and the afternoon.
      {"2026年12月21日17時", "2026-12-21T17:00:00"},
      {"2026年12月21日（月）17時30分", "2026-12-21T17:30:00"},
      {"2026/12/20 午後5時", "2026-12-20T17:00:00"},
      {"2026/12/20 午前10時", "2026-12-20T10:00:00"},
      {"2026/12/20（日）午後５時３０分", "2026-12-20T17:30:00"},
      {"2026/12/20 午後12時", "2026-12-21T00:00:00"},
      {"2026/12/20 午後13時", std::nullopt},
      // Era dates, the first year written 元年.
      {"令和8年12月20日", "2026-12-20T23:59:00"},
      {"令和8年12月20日（日）午後5時", "2026-12-20T17:00:00"},
      {"令和元年5月7日 17:00", "2019-05-07T17:00:00"},
      {"平成元年1月8日", "1989-01-08T23:59:00"},
      {"平成31年4月30日 24:00", "2019-05-01T00:00:00"},
      {"令和8年2月30日", std::nullopt},
      // Times and dates that do not exist, and years past four digits.
      {"2026/06/20 12:60", std::nullopt},
      {"2026/06/20 24:30", std::nullopt},
      {"9999/12/31 24:00", std::nullopt},
      {"9999/12/31 23:59", "9999-12-31T23:59:00"},
      {"午前10時", std::nullopt},
      {"未定", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_deadline(c.line), c.stored) << c.line;
}

TEST(DeadlineCountdown, CalendarDaysInJapanUpToTheDeadlinesOwnTime) {
  struct Case {
    const char* deadline;
    const char* now;
    const char* text;
    DeadlineTone tone;
  };
  // Days are counted as calendar dates in Japan, not as 24-hour spans. From 23:50 a deadline at
  // 00:30 the next day reads あと 1 日. The tone is open above 7 days, soon from 7 down to 4, and
  // urgent from 3 to the day itself. One minute past midnight moves a count from 8, open, to 7,
  // soon.
  const Case cases[] = {
      {"2026-12-28T23:59:00", "2026-12-16T09:00", "あと 12 日", DeadlineTone::open},
      {"2026-12-24T23:59:00", "2026-12-16T23:59", "あと 8 日", DeadlineTone::open},
      {"2026-12-24T23:59:00", "2026-12-17T00:00", "あと 7 日", DeadlineTone::soon},
      {"2026-12-21T10:00:00", "2026-12-17T12:00", "あと 4 日", DeadlineTone::soon},
      {"2026-12-20T10:00:00", "2026-12-17T12:00", "あと 3 日", DeadlineTone::urgent},
      {"2026-12-18T00:30:00", "2026-12-17T23:50", "あと 1 日", DeadlineTone::urgent},
      // On the day, to the deadline's minute.
      {"2026-12-17T23:59:00", "2026-12-17T00:00", "本日締切", DeadlineTone::urgent},
      {"2026-12-17T23:59:00", "2026-12-17T23:58:59", "本日締切", DeadlineTone::urgent},
      {"2026-12-17T23:59:00", "2026-12-17T23:59", "締切済み", DeadlineTone::closed},
      {"2026-12-17T17:00:00", "2026-12-17T16:59", "本日締切", DeadlineTone::urgent},
      {"2026-12-17T17:00:00", "2026-12-17T17:01", "締切済み", DeadlineTone::closed},
      // 00:00 ends the day before: the evening before is its last day.
      {"2026-12-18T00:00:00", "2026-12-17T22:00", "本日締切", DeadlineTone::urgent},
      {"2026-12-18T00:00:00", "2026-12-16T22:00", "あと 1 日", DeadlineTone::urgent},
      {"2026-12-18T00:00:00", "2026-12-18T00:00", "締切済み", DeadlineTone::closed},
      {"2026-11-30T23:59:00", "2026-12-17T10:00", "締切済み", DeadlineTone::closed},
      {"", "2026-12-17T10:00", "", DeadlineTone::none},
      {"締切未定", "2026-12-17T10:00", "", DeadlineTone::none},
  };
  for (const auto& c : cases) {
    const Countdown got = deadline_countdown(c.deadline, jst(c.now));
    EXPECT_EQ(got.text, c.text) << c.deadline << " at " << c.now;
    EXPECT_EQ(got.tone, c.tone) << c.deadline << " at " << c.now;
  }
}

TEST(DeadlineCountdown, PaneLineAndCsvField) {
  const TimePoint now = jst("2026-12-16T09:00");
  // The pane line is the date, the weekday in brackets, the time, 締切, a dash and the countdown
  // text. An empty deadline gives an empty line.
  EXPECT_EQ(deadline_line("2026-12-25T23:59:00", now), "2026-12-25（金）23:59 締切 — あと 9 日");
  EXPECT_EQ(deadline_line("2026-12-16T17:00:00", now), "2026-12-16（水）17:00 締切 — 本日締切");
  EXPECT_EQ(deadline_line("2026-12-01T00:00:00", now), "2026-12-01（火）00:00 締切 — 締切済み");
  EXPECT_EQ(deadline_line("", now), "");
  EXPECT_EQ(deadline_change_line("2026-12-20T23:59:00"),
            "締切が変更されました（旧：2026-12-20（日）23:59）");
  EXPECT_EQ(deadline_change_line(""), "");
  EXPECT_EQ(deadline_field("2026-12-25T23:59:00"), "2026-12-25 23:59");
  EXPECT_EQ(deadline_field(""), "");
}

TEST(CalendarFile, IcsTextEscapesAndLinesFoldAtSeventyFiveOctets) {
  // Backslash, comma and semicolon get a backslash before them. Both CR LF and a lone LF become
  // the two characters \n, so "\r\nf" yields one \n, not two.
  EXPECT_EQ(ics_text("a,b;c\\d\ne\r\nf"), "a\\,b\\;c\\\\d\\ne\\nf");

  // 75 octets fit on one line. A 76th octet moves to a continuation line that starts with a space.
  EXPECT_EQ(ics_line(std::string(75, 'x')), std::string(75, 'x') + "\r\n");
  EXPECT_EQ(ics_line(std::string(76, 'x')),
            std::string(75, 'x') + "\r\n " + std::string(1, 'x') + "\r\n");
  // 9 octets, then three-octet characters: the cut falls before the one that would straddle.
  const std::string folded = ics_line("SUMMARY:" + std::string("x") + std::string(40, 'a') +
                                      std::string("あいうえおかきくけこさしすせそ"));
  std::size_t from = 0;
  bool first = true;
  while (from < folded.size()) {
    const std::size_t end = folded.find("\r\n", from);
    ASSERT_NE(end, std::string::npos);
    const std::string line = folded.substr(from, end - from);
    // The limit counts the leading space of each continuation line.
    EXPECT_LE(line.size(), 75u) << line;
    if (!first) {
      EXPECT_EQ(line.front(), ' ');
    }
    // No line starts inside a character: after the space, a lead byte.
    const unsigned char lead = static_cast<unsigned char>(line[first ? 0 : 1]);
    // Bytes of the form 10xxxxxx continue a UTF-8 character, so the first byte of a line's content
    // must not match that pattern.
    EXPECT_NE(lead & 0xC0, 0x80) << line;
    first = false;
    from = end + 2;
  }
  // Unfolding gives the line back.
  std::string unfolded;
  for (std::size_t i = 0; i < folded.size(); ++i) {
    // Unfolding removes each CR LF followed by a space, which joins every continuation line back
    // onto its previous line.
    if (folded.compare(i, 3, "\r\n ") == 0) {
      i += 2;
      continue;
    }
    unfolded += folded[i];
  }
  EXPECT_EQ(unfolded, "SUMMARY:x" + std::string(40, 'a') + "あいうえおかきくけこさしすせそ\r\n");
}

TEST(CalendarFile, OneEventAtTheDeadlineWithAReminderThreeDaysBefore) {
  const DeadlineEvent event{
      "電気事業法施行規則の一部を改正する省令案, 及び告示案; 意見募集",
      "https://public-comment.e-gov.go.jp/pcm/detail?CLASSNAME=PCMMSTDETAIL&id=495260123",
      "2026-12-25T23:59:00"};
  // DTSTAMP is the given time in UTC, so 09:30:05 is written as 093005Z.
  const auto file = deadline_calendar_file(
      event, sys_days{2026y / 12 / 16} + hours(9) + minutes(30) + seconds(5));
  ASSERT_TRUE(file);
  const std::string expected =
      "BEGIN:VCALENDAR\r\n"
      "VERSION:2.0\r\n"
      "PRODID:-//Quorvix//Quorvix Norta//JA\r\n"
      "CALSCALE:GREGORIAN\r\n"
      "METHOD:PUBLISH\r\n"
      "BEGIN:VEVENT\r\n"
      "UID:norta-";
  ASSERT_EQ(file->substr(0, expected.size()), expected);
  EXPECT_NE(file->find("@quorvix-norta\r\n"), std::string::npos);
  EXPECT_NE(file->find("\r\nDTSTAMP:20261216T093005Z\r\n"), std::string::npos);
  // 23:59 in Japan is 14:59 UTC.
  EXPECT_NE(file->find("\r\nDTSTART:20261225T145900Z\r\n"), std::string::npos);
  EXPECT_NE(file->find("\r\nTRIGGER:-P3D\r\nEND:VALARM\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n"),
            std::string::npos);
  // There is no DTEND: the event is only the moment of the deadline.
  EXPECT_EQ(file->find("DTEND"), std::string::npos);

  // Unfolded, the title keeps its escaped comma and semicolon and the address stands whole.
  std::string unfolded;
  for (std::size_t i = 0; i < file->size(); ++i) {
    if (file->compare(i, 3, "\r\n ") == 0) {
      i += 2;
      continue;
    }
    unfolded += (*file)[i];
  }
  EXPECT_NE(unfolded.find("\r\nSUMMARY:【締切】電気事業法施行規則の一部を改正する省令案\\, "
                          "及び告示案\\; 意見募集\r\n"),
            std::string::npos);
  EXPECT_NE(unfolded.find("\r\nURL:" + event.url + "\r\n"), std::string::npos);
  EXPECT_NE(unfolded.find("\r\nDESCRIPTION:意見募集の締切：2026-12-25 23:59（日本時間）\\n" +
                          event.url + "\r\n"),
            std::string::npos);

  // Every line ends in CR LF, none passes 75 octets, and no bare LF is left.
  std::size_t from = 0;
  while (from < file->size()) {
    const std::size_t end = file->find("\r\n", from);
    ASSERT_NE(end, std::string::npos);
    EXPECT_LE(end - from, 75u);
    EXPECT_EQ(file->substr(from, end - from).find('\n'), std::string::npos);
    from = end + 2;
  }

  // The same call gives the same UID, another address another one.
  const auto again = deadline_calendar_file(event, system_clock::now());
  auto uid = [](const std::string& f) {
    const auto at = f.find("UID:");
    return f.substr(at, f.find("\r\n", at) - at);
  };
  EXPECT_EQ(uid(*file), uid(*again));
  DeadlineEvent other = event;
  other.url += "4";
  EXPECT_NE(uid(*file), uid(*deadline_calendar_file(other, system_clock::now())));

  // A deadline that is empty yields no file.
  EXPECT_EQ(deadline_calendar_file(DeadlineEvent{"t", "u", ""}, system_clock::now()), std::nullopt);
}

// Unfolded content lines of a calendar file.
std::vector<std::string> content_lines(const std::string& file) {
  // The file is unfolded first, then split on CR LF into content lines without their line ends.
  std::string unfolded;
  for (std::size_t i = 0; i < file.size(); ++i) {
    if (file.compare(i, 3, "\r\n ") == 0) {
      i += 2;
      continue;
    }
    unfolded += file[i];
  }
  std::vector<std::string> lines;
  for (std::size_t from = 0; from < unfolded.size();) {
    const std::size_t end = unfolded.find("\r\n", from);
    lines.push_back(unfolded.substr(from, end - from));
    from = end + 2;
  }
  return lines;
}

TEST(CalendarFile, TextFromAFeedStartsNoPropertyOfItsOwn) {
  struct Case {
    const char* url;
    const char* url_line;  // none: the address stays out of the file
  };
  // A CR LF in the address is removed. A space and a control byte are percent-encoded, and
  // non-ASCII text is percent-encoded as its UTF-8 bytes. A javascript: address, and one whose
  // host is only a line break, leave no URL line at all.
  const Case cases[] = {
      // A line break in the address is dropped, as a browser drops it.
      {"https://e-gov.example/pcm?id=1\r\nBEGIN:VALARM\r\nDTSTART:20200101T000000Z",
       "URL:https://e-gov.example/pcm?id=1BEGIN:VALARMDTSTART:20200101T000000Z"},
      {"https://e-gov.example/a b\x01"
       "c",
       "URL:https://e-gov.example/a%20b%01c"},
      {"https://e-gov.example/案件?id=2", "URL:https://e-gov.example/%E6%A1%88%E4%BB%B6?id=2"},
      {"javascript:alert(1)", nullptr},
      {"https://\r\n/", nullptr},
  };
  for (const Case& c : cases) {
    // The title carries CR LF and a BEL byte. As the SUMMARY check below shows, CR LF becomes an
    // escaped \n and the BEL is gone, so END:VEVENT stays inside the text.
    const DeadlineEvent event{"案\r\nEND:VEVENT\x07", c.url, "2026-12-25T23:59:00"};
    // Written well before the deadline, so the file carries its one reminder.
    const auto file = deadline_calendar_file(event, sys_days{2026y / 12 / 1});
    ASSERT_TRUE(file);
    const std::vector<std::string> lines = content_lines(*file);
    int begins = 0, starts = 0;
    std::string url_line;
    for (const std::string& line : lines) {
      // Exactly one VALARM and one DTSTART show that the text injected through the feed opened no
      // property of its own. No byte below 0x20 may be left on any unfolded line.
      begins += line == "BEGIN:VALARM";
      starts += line.rfind("DTSTART:", 0) == 0;
      if (line.rfind("URL:", 0) == 0) url_line = line;
      for (const char ch : line) EXPECT_FALSE(static_cast<unsigned char>(ch) < 0x20) << line;
    }
    EXPECT_EQ(begins, 1) << c.url;
    EXPECT_EQ(starts, 1) << c.url;
    EXPECT_EQ(url_line, c.url_line ? c.url_line : "") << c.url;
    EXPECT_NE(std::find(lines.begin(), lines.end(), "SUMMARY:【締切】案\\nEND:VEVENT"),
              lines.end());
  }
}

// The reminder is three days before, or one hour before once that has passed, or none; the file
// carries a VALARM only with a reminder.
TEST(CalendarFile, ReminderThreeDaysOrOneHourBeforeOrNone) {
  // 14:59 UTC is 23:59 in Japan.
  const sys_time<seconds> at = sys_days{2026y / 12 / 25} + hours(14) + minutes(59);
  const struct {
    sys_time<seconds> now;
    std::optional<std::string> trigger;
  } cases[] = {
      {at - days(10), "-P3D"},       {at - days(3) - seconds(1), "-P3D"},
      {at - days(3), "-PT1H"},  // the three-day reminder would fire at once
      {at - days(1), "-PT1H"},       {at - hours(1) - seconds(1), "-PT1H"},
      {at - hours(1), std::nullopt}, {at - minutes(30), std::nullopt},
      {at + days(1), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(text::japan_iso(c.now));
    EXPECT_EQ(reminder_trigger(at, c.now), c.trigger);
    const auto file = deadline_calendar_file(DeadlineEvent{"t", "u", "2026-12-25T23:59:00"}, c.now);
    ASSERT_TRUE(file);
    // The file has a VALARM block exactly when reminder_trigger returns a trigger, and that block
    // uses the same trigger.
    EXPECT_EQ(file->find("BEGIN:VALARM") != std::string::npos, c.trigger.has_value());
    if (c.trigger) {
      EXPECT_NE(file->find("\r\nTRIGGER:" + *c.trigger + "\r\n"), std::string::npos);
    }
    EXPECT_NE(file->find("\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n"), std::string::npos);
  }
}

}  // namespace
}  // namespace norta::services
