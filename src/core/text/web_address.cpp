/*
 * Prepares and splits http and https links with byte-level scans. One splitter cuts a link into
 * scheme, user information, host, port and rest, and the domain test, the duplicate key and the
 * cleanliness check all build on its result. Only ASCII letters are lower-cased, in the scheme and
 * host; every other byte is compared and kept as written.
 */
#include "text/web_address.h"
#include "text/ascii.h"

namespace norta::text {

namespace {

bool is_control_or_space(unsigned char c) {
  // C0 controls and space (0x00 to 0x20) plus DEL.
  return c <= 0x20 || c == 0x7F;
}

void append_escape(std::string& out, unsigned char c) {
  // Upper-case hex digits; a space 0x20 becomes "%20".
  static constexpr char HEX[] = "0123456789ABCDEF";
  out.push_back('%');
  out.push_back(HEX[c >> 4]);
  out.push_back(HEX[c & 0x0F]);
}

}  // namespace

std::string clean_web_address(std::string_view link) {
  std::string kept;
  kept.reserve(link.size());
  for (const char c : link) {
    if (c != '\t' && c != '\r' && c != '\n') kept.push_back(c);
  }
  std::string_view s = kept;
  // The end trim covers bytes up to 0x20 but not DEL, so a DEL at either end stays and is then
  // escaped.
  const auto c0_or_space = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!s.empty() && c0_or_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && c0_or_space(s.back())) s.remove_suffix(1);
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (is_control_or_space(c)) {
      append_escape(out, c);
    } else if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(s[i + 1]) <= 0x9F) {
      // U+0080 to U+009F, the second block of control characters.
      append_escape(out, c);
      // C2 80..9F is the UTF-8 form of U+0080..U+009F. Both bytes are escaped, so U+0085 becomes
      // "%C2%85", and the pre-increment consumes the second byte.
      append_escape(out, static_cast<unsigned char>(s[++i]));
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

std::optional<WebAddressParts> split_web_address(std::string_view address) {
  const auto colon = address.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  WebAddressParts parts;
  parts.scheme = ascii_lower(address.substr(0, colon));
  if (parts.scheme != "http" && parts.scheme != "https") return std::nullopt;
  std::string_view rest = address.substr(colon + 1);
  if (rest.substr(0, 2) != "//") return std::nullopt;
  rest.remove_prefix(2);
  const auto end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  parts.rest = end == std::string_view::npos ? std::string() : std::string(rest.substr(end));
  if (authority.find('\\') != std::string_view::npos) return std::nullopt;
  // The last "@" separates the user information from the host, so "u@v@host" gives the user
  // information "u@v" and the host "host".
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
    parts.userinfo = std::string(authority.substr(0, at));
    authority.remove_prefix(at + 1);
  }
  std::string_view host = authority;
  // In a bracketed IPv6 host the inner colons are not a port; after "]" only ":port" or nothing
  // may follow.
  if (!host.empty() && host.front() == '[') {
    const auto close = host.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    const std::string_view after = host.substr(close + 1);
    if (!after.empty() && after.front() != ':') return std::nullopt;
    if (!after.empty()) parts.port = std::string(after.substr(1));
    host = host.substr(0, close + 1);
  } else if (const auto port = host.rfind(':'); port != std::string_view::npos) {
    // The last colon starts the port, kept as written; "host:" leaves an empty port, the same as
    // having none.
    parts.port = std::string(host.substr(port + 1));
    host = host.substr(0, port);
  }
  if (host.empty()) return std::nullopt;
  parts.host = ascii_lower(host);
  return parts;
}

bool host_within_domain(std::string_view address, std::string_view domain) {
  const auto parts = split_web_address(address);
  if (!parts || parts->userinfo || domain.empty()) return false;
  std::string host = parts->host;
  // split_web_address never returns an empty host, so back() is defined here.
  if (host.back() == '.') host.pop_back();
  std::string want = ascii_lower(domain);
  if (!want.empty() && want.back() == '.') want.pop_back();
  if (want.empty() || host.find('%') != std::string::npos) return false;
  if (host == want) return true;
  // Host "a.example.jp" is within "example.jp" because it ends with it and has a "." before it.
  // "badexample.jp" fails the dot check.
  return host.size() > want.size() + 1 &&
         host.compare(host.size() - want.size(), want.size(), want) == 0 &&
         host[host.size() - want.size() - 1] == '.';
}

std::string web_address_key(std::string_view address) {
  const auto parts = split_web_address(address);
  if (!parts) return std::string(address);
  std::string key = "https://";
  if (parts->userinfo) key += *parts->userinfo + "@";
  key += parts->host;
  const bool default_port = parts->port.empty() ||
                            (parts->scheme == "http" && parts->port == "80") ||
                            (parts->scheme == "https" && parts->port == "443");
  if (!default_port) key += ":" + parts->port;
  key += parts->rest;
  return key;
}

bool is_clean_web_address(std::string_view address) {
  for (const char c : address) {
    if (is_control_or_space(static_cast<unsigned char>(c))) return false;
  }
  for (std::size_t i = 0; i + 1 < address.size(); ++i) {
    const auto a = static_cast<unsigned char>(address[i]);
    const auto b = static_cast<unsigned char>(address[i + 1]);
    // These are the same C2 80..9F control characters that clean_web_address escapes.
    if (a == 0xC2 && b >= 0x80 && b <= 0x9F) return false;
  }
  return split_web_address(address).has_value();
}

}  // namespace norta::text
