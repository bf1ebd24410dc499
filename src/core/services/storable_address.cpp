/*
 * Decides whether an item's address can be stored and, if not, gives the log's reason.
 * unstorable_url checks the length and blanks of the trimmed text. It then percent-encodes the
 * text the way a browser sends it, so that uriparser can parse published Japanese paths. Last, it
 * requires an http or https scheme and a host. storable_address is the yes/no form of the same
 * test.
 */
#include "services/storable_address.h"

#include <uriparser/Uri.h>

#include "services/fetcher.h"
#include "text/utf8.h"

namespace norta::services::detail {

namespace {

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The address as a browser sends it: bytes outside ASCII, the few printable characters an
// address may not hold and a "%" that starts no escape percent-encoded, so that a Japanese path
// written as published still parses.
std::string as_sent(std::string_view url) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  static constexpr std::string_view UNSAFE = "\"<>\\^`{|}";
  std::string out;
  out.reserve(url.size());
  for (std::size_t i = 0; i < url.size(); ++i) {
    const auto c = static_cast<unsigned char>(url[i]);
    // A "%" is stray unless two hex digits follow it, so "%2F" passes unchanged while "%zz"
    // becomes "%25zz".
    const bool stray_percent =
        c == '%' && !(i + 2 < url.size() && is_hex(url[i + 1]) && is_hex(url[i + 2]));
    // Each byte at or above 0x80 is encoded on its own, so a three-byte UTF-8 kanji becomes three
    // %XX escapes.
    if (c >= 0x80 || stray_percent || UNSAFE.find(static_cast<char>(c)) != std::string_view::npos) {
      out += '%';
      out += HEX[c >> 4];
      out += HEX[c & 0x0f];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

bool range_empty(const UriTextRangeA& range) {
  return range.first == nullptr || range.first == range.afterLast;
}

std::string_view range_text(const UriTextRangeA& range) {
  if (range_empty(range)) return {};
  return {range.first, static_cast<std::size_t>(range.afterLast - range.first)};
}

}  // namespace

const char* unstorable_url(std::string_view url) {
  // Surrounding blanks are trimmed first, so only blanks inside the address reject it.
  const std::string trimmed = text::trim(url);
  if (trimmed.empty()) return "URLなし";
  if (trimmed.size() > MAX_STORED_URL_BYTES) return "長すぎるURL";
  for (const char c : trimmed) {
    const auto u = static_cast<unsigned char>(c);
    // A space, control byte or DEL inside the address rejects it before parsing; as_sent does not
    // encode these bytes.
    if (u <= 0x20 || u == 0x7f) return "空白・制御文字を含むURL";
  }
  const std::string sent = as_sent(trimmed);
  UriUriA uri{};
  const char* error_pos = nullptr;
  if (uriParseSingleUriA(&uri, sent.c_str(), &error_pos) != URI_SUCCESS) return "不正なURL";
  const std::string_view scheme = range_text(uri.scheme);
  // The scheme is compared without ASCII case: "http" with four letters, or five letters ending in
  // s or S; "httpx" and "ftp" fail.
  const bool web = text::starts_with_ci_ascii(scheme, "http") &&
                   (scheme.size() == 4 || (scheme.size() == 5 && (scheme[4] | 0x20) == 's'));
  // A registered name, an IPv4 literal or an IPv6 literal each count as a host.
  const bool has_host =
      !range_empty(uri.hostText) || uri.hostData.ip4 != nullptr || uri.hostData.ip6 != nullptr;
  // web and has_host are computed before the parsed members are freed, since uri is not read after
  // this.
  uriFreeUriMembersA(&uri);
  if (!web) return "http/https以外";
  if (!has_host) return "ホストのないURL";
  return nullptr;
}

bool storable_address(std::string_view url) {
  return unstorable_url(url) == nullptr;
}

}  // namespace norta::services::detail
