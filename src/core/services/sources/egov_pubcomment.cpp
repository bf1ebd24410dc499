#include "services/sources/egov_pubcomment.h"

#include <algorithm>
#include <array>
#include <memory>
#include <stdexcept>
#include <utility>

#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "log/logging.h"
#include "services/catalogue.h"
#include "services/deadline.h"
#include "services/sources/fetch_errors.h"
#include "services/sources/unicode_regex.h"
#include "services/summary_builder.h"
#include "text/html_entities.h"
#include "text/markup.h"
#include "text/utf8.h"
#include "text/web_address.h"
#include "xml/safe_xml.h"

namespace norta::sources {

namespace {

constexpr std::string_view RSS1_NS = "http://purl.org/rss/1.0/";
constexpr std::string_view DC_NS = "http://purl.org/dc/elements/1.1/";
constexpr auto EGOV_TIMEOUT = std::chrono::seconds(20);
constexpr std::size_t LOGGED_DEADLINE_CHARS = 200;

// White space as everywhere in the system (ICU's own \s leaves out a few controls and U+0085).
#define NORTA_WS                         \
  "[\\t\\n\\x{0B}\\f\\r\\x{1C}-\\x{1F} " \
  "\\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}]"

// The compiled field patterns; ICU patterns are immutable and may be shared between threads.
struct FieldPatterns {
  std::unique_ptr<icu::RegexPattern> published, deadline, category;
};

std::unique_ptr<icu::RegexPattern> compile(const char* utf8, uint32_t flags = 0) {
  UErrorCode status = U_ZERO_ERROR;
  UParseError pe;
  std::unique_ptr<icu::RegexPattern> p(
      icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(utf8), flags, pe, status));
  if (U_FAILURE(status)) throw std::runtime_error(std::string("bad pattern ") + utf8);
  return p;
}

const FieldPatterns& field_patterns() {
  static const FieldPatterns patterns{
      compile("案の公示日[：:]" NORTA_WS "*(\\d{4}/\\d{2}/\\d{2})"),
      compile("受付締切日時[：:]" NORTA_WS "*([^\\n]+)"),
      compile("カテゴリー[：:]" NORTA_WS "*([^\\n]+)"),
  };
  return patterns;
}

#undef NORTA_WS

// Everything after the first colon (either width) that follows the first "問合せ先", trimmed.
// A scan rather than a pattern: a text that repeats the word without a colon would make a
// backtracking pattern retry the rest of the text from every occurrence.
std::string contact_block(std::string_view text) {
  constexpr std::string_view MARKER = "問合せ先";
  constexpr std::string_view WIDE_COLON = "：";
  const std::size_t marker = text.find(MARKER);
  if (marker == std::string_view::npos) return {};
  const std::size_t from = marker + MARKER.size();
  const std::size_t colon = std::min(text.find(':', from), text.find(WIDE_COLON, from));
  if (colon == std::string_view::npos) return {};
  const std::size_t rest = colon + (text[colon] == ':' ? 1 : WIDE_COLON.size());
  return text::trim(text.substr(rest));
}

std::string first_capture(const icu::RegexPattern& pattern, const icu::UnicodeString& text) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> m(pattern.matcher(text, status));
  if (U_FAILURE(status)) return {};
  m->setTimeLimit(detail::REGEX_TIME_LIMIT, status);
  if (!m->find(status) || U_FAILURE(status)) return {};
  const icu::UnicodeString group = m->group(1, status);
  if (U_FAILURE(status)) return {};
  std::string out;
  group.toUTF8String(out);
  return text::trim(out);
}

bool is_digit(char32_t c) {
  return u_isdigit(static_cast<UChar32>(c)) != 0;
}

// Besides digits and white space: the characters of telephone numbers ("TEL" in full width or
// lower case, 内線, 代表), and of lines that are only numbers.
constexpr std::u32string_view TELEPHONE_CHARS = U"-()（）ＴＥＬtel内線代表+‐ー";
constexpr std::u32string_view NUMBER_CHARS = U"-（）()";

bool consists_of(const std::u32string& line, std::u32string_view extra) {
  for (char32_t c : line) {
    if (!is_digit(c) && !text::is_space(c) && extra.find(c) == std::u32string_view::npos) {
      return false;
    }
  }
  return true;
}

// Lines split at every "\n" and every "\r", so CR LF leaves an empty line between.
std::vector<std::u32string> split_lines(const std::u32string& block) {
  std::vector<std::u32string> lines(1);
  for (char32_t c : block) {
    if (c == U'\n' || c == U'\r') {
      lines.emplace_back();
    } else {
      lines.back().push_back(c);
    }
  }
  return lines;
}

std::u32string trim32(const std::u32string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && text::is_space(s[b])) ++b;
  while (e > b && text::is_space(s[e - 1])) --e;
  return s.substr(b, e - b);
}

constexpr std::array<std::pair<const char*, const char*>, 20> ORG_HINTS = {{
    {"経済産業", "経済産業省"},
    {"金融庁", "金融庁"},
    {"国土交通", "国土交通省"},
    {"農林水産", "農林水産省"},
    {"水産庁", "水産庁"},
    {"厚生労働", "厚生労働省"},
    {"総務省", "総務省"},
    {"財務省", "財務省"},
    {"環境省", "環境省"},
    {"文部科学", "文部科学省"},
    {"外務省", "外務省"},
    {"防衛省", "防衛省"},
    {"法務省", "法務省"},
    {"内閣府", "内閣府"},
    {"内閣官房", "内閣官房"},
    {"公正取引", "公正取引委員会"},
    {"個人情報", "個人情報保護委員会"},
    {"消費者庁", "消費者庁"},
    {"証券取引等監視", "証券取引等監視委員会"},
    {"人事院", "人事院"},
}};

constexpr std::array<std::u32string_view, 5> ORG_SUFFIXES = {U"省", U"庁", U"院", U"府", U"委員会"};

std::optional<SourceItem> build_item(const xmlNode* node) {
  const std::string title = xml::own_text(xml::first_child(node, RSS1_NS, "title"));
  const std::string link =
      text::clean_web_address(xml::own_text(xml::first_child(node, RSS1_NS, "link")));
  if (title.empty() || link.empty()) return std::nullopt;
  const std::string description = xml::own_text(xml::first_child(node, RSS1_NS, "description"));
  const std::string dc_date = xml::own_text(xml::first_child(node, DC_NS, "date"));

  const detail::PubcommentFields f =
      detail::egov_fields(detail::egov_plain_description(description));
  const std::string org = detail::extract_org(f.contact);

  SourceItem item;
  item.title = title;
  item.summary = services::for_pubcomment(org, f.deadline, f.category, title);
  // The call's own fields as the summary gives them. The stand-in name for a call whose
  // contact block names no body is the program's, not the publisher's.
  item.own_text = org == EGOV_FALLBACK_BODY
                      ? services::for_pubcomment({}, f.deadline, f.category, title)
                      : item.summary;
  item.own_category = f.category;
  item.source = org;
  const std::u32string published = text::to_u32(f.published);
  const std::u32string dc = text::to_u32(dc_date);
  auto shaped = [](const std::u32string& s, char32_t sep) {
    if (s.size() < 10) return false;
    for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
      if (!is_digit(s[i])) return false;
    }
    return s[4] == sep && s[7] == sep;
  };
  if (shaped(published, U'/')) {
    std::u32string d = published.substr(0, 10);
    d[4] = d[7] = U'-';
    item.published_date = text::to_utf8(d);
  } else if (shaped(dc, U'-')) {
    item.published_date = text::to_utf8(dc.substr(0, 10));
  }
  item.url = link;
  item.category =
      f.category.empty() ? services::catalogue_entry("egov_pubcomment").category : f.category;
  item.source_type = SOURCE_TYPE_PUBCOMMENT;
  item.external_id = detail::egov_external_id(link);
  if (!f.deadline.empty()) {
    item.deadline = services::parse_deadline(f.deadline);
    if (!item.deadline) {
      // An empty deadline, unlike none, tells the pane that the call has one it could not read.
      log::get_logger("egov_pubcomment")
          ->warn("e-Gov パブコメ: 締切を読み取れませんでした: {} url={}",
                 text::cp_substr(f.deadline, 0, LOGGED_DEADLINE_CHARS), link);
      item.deadline = std::string();
    }
  }
  return item;
}

FetchResult failed(std::string error) {
  log::get_logger("egov_pubcomment")->error("e-Gov パブコメ取得失敗: {}", error);
  return FetchResult{{}, std::move(error)};
}

}  // namespace

namespace detail {

std::string egov_plain_description(std::string_view description) {
  std::string s = text::decode_html_entities(description);
  s = text::replace_br_tags(s, "\n");
  s = text::replace_tags(s, "");
  return text::trim(s);
}

PubcommentFields egov_fields(std::string_view plain_description) {
  const FieldPatterns& p = field_patterns();
  const icu::UnicodeString text = icu::UnicodeString::fromUTF8(
      icu::StringPiece(plain_description.data(), static_cast<int32_t>(plain_description.size())));
  PubcommentFields f;
  // Each field is cut before anything is built on it: the feed bounds the whole description,
  // not its lines.
  const auto cut = [](const std::string& field) {
    return text::cp_substr(field, 0, EGOV_MAX_FIELD_CHARS);
  };
  f.published = cut(first_capture(*p.published, text));
  f.deadline = cut(first_capture(*p.deadline, text));
  f.category = cut(first_capture(*p.category, text));
  f.contact = cut(contact_block(plain_description));
  return f;
}

std::string extract_org(std::string_view contact) {
  if (contact.empty()) return EGOV_FALLBACK_BODY;
  // The table's order decides, not the position in the block.
  for (const auto& [hint, body] : ORG_HINTS) {
    if (contact.find(hint) != std::string_view::npos) return body;
  }
  const std::vector<std::u32string> lines = split_lines(text::to_u32(contact));
  for (const std::u32string& raw : lines) {
    const std::u32string line = trim32(raw);
    if (line.empty() || consists_of(line, TELEPHONE_CHARS)) continue;
    std::size_t end = 0;
    while (end < line.size() && !text::is_space(line[end])) ++end;
    const std::u32string_view token(line.data(), end);
    for (std::u32string_view suffix : ORG_SUFFIXES) {
      // The shortest prefix with at least one character before the suffix.
      const std::size_t at = token.find(suffix, 1);
      if (at != std::u32string_view::npos) {
        return text::to_utf8(token.substr(0, at + suffix.size()));
      }
    }
  }
  const std::u32string first = trim32(lines.front());
  if (!first.empty() && !consists_of(first, NUMBER_CHARS))
    return text::to_utf8(first.substr(0, 15));
  return EGOV_FALLBACK_BODY;
}

std::optional<std::string> egov_external_id(std::string_view link) {
  const std::u32string s = text::to_u32(link);
  for (std::size_t i = 0; i + 3 < s.size(); ++i) {
    if (s[i] == U'i' && s[i + 1] == U'd' && s[i + 2] == U'=' && is_digit(s[i + 3])) {
      std::size_t j = i + 3;
      while (j < s.size() && is_digit(s[j])) ++j;
      return text::to_utf8(s.substr(i + 3, j - i - 3));
    }
  }
  return std::nullopt;
}

}  // namespace detail

FetchResult parse_egov_feed(std::string_view bytes) {
  FetchResult result;
  xml::ParsedXml parsed = xml::parse_untrusted(bytes);
  if (!parsed.doc) {
    result.error = "XMLパースエラー: " + parsed.error;
    return result;
  }
  const xmlNode* root = xmlDocGetRootElement(parsed.doc.get());
  if (root == nullptr) return result;
  std::size_t calls = 0;
  for (const xmlNode* c = root->children; c != nullptr; c = c->next) {
    if (!xml::is_element(c, RSS1_NS, "item")) continue;
    if (++calls > EGOV_MAX_ITEMS) continue;  // counted for the log line only
    if (auto item = build_item(c)) result.items.push_back(std::move(*item));
  }
  if (calls > EGOV_MAX_ITEMS) {
    result.capped_count = static_cast<int>(calls - EGOV_MAX_ITEMS);
    log::get_logger("egov_pubcomment")
        ->warn(
            "e-Gov パブコメ: フィードの案件数 {} 件が上限 {} 件を超えたため、先頭 {} "
            "件のみ読みました",
            calls, EGOV_MAX_ITEMS, EGOV_MAX_ITEMS);
  }
  return result;
}

FetchResult read_egov_feed(std::string_view bytes) {
  FetchResult result;
  try {
    result = parse_egov_feed(bytes);
  } catch (const std::exception& e) {
    return failed(detail::exception_text(e));
  }
  if (!result.error.empty()) return failed(result.error);
  log::get_logger("egov_pubcomment")->info("e-Gov パブコメ RSS: {} 件取得", result.items.size());
  return result;
}

FetchResult fetch_egov_pubcomment(net::HttpClient& http, const Sites& sites) {
  try {
    const services::SourceEntry& entry = services::catalogue_entry("egov_pubcomment");
    return fetch_egov_feed(http, sites.origin(entry.id) + entry.paths.at(0));
  } catch (const std::exception& e) {  // an unknown source id in the table of sites
    return failed(detail::exception_text(e));
  }
}

FetchResult fetch_egov_feed(net::HttpClient& http, const std::string& feed_url) {
  try {
    net::HttpRequest request;
    request.url = feed_url;
    request.timeout = EGOV_TIMEOUT;
    request.max_body_bytes = FEED_MAX_BODY_BYTES;
    request.headers = {{"User-Agent", EGOV_USER_AGENT},
                       {"Accept", EGOV_ACCEPT},
                       {"Accept-Language", "ja,en-US;q=0.7,en;q=0.3"}};
    const net::HttpResponse response = http.get(request);
    // Unlike the feed reader, a connect time-out counts as a connection error here.
    if (response.failure == net::FailureKind::read_timeout) return failed("タイムアウト");
    if (!response.ok()) return failed(detail::connection_error_text(response));
    return read_egov_feed(response.body);
  } catch (const std::exception& e) {
    return failed(detail::exception_text(e));
  }
}

}  // namespace norta::sources
