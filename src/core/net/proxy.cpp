/*
 * Reads and checks proxy addresses, and on Windows finds the system's proxy for one URL.
 * normalized_proxy_url is the single gate for a typed address; proxy_port_missing runs it again
 * with a trial port, and proxy_host_and_port splits its output back into host and port.
 * system_proxy_for reads the user's WinHTTP settings and lets a proxy script or automatic
 * detection replace them for that URL. It then asks bypasses_proxy whether the host is exempt and
 * proxy_for_scheme which entry serves the scheme.
 */
#include "net/proxy.h"

#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <winhttp.h>
#endif

namespace norta::net {

namespace {

// Folds ASCII letters only, and every other byte, UTF-8 included, is kept, so the result never
// depends on the locale.
char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lowered(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lower(c);
  return out;
}

// A run of separators counts as one and empty entries are dropped: "a;; b\t" gives "a" and "b".
// The views point into `list`, which must outlive them.
std::vector<std::string_view> entries(std::string_view list) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < list.size()) {
    while (i < list.size() && (list[i] == ';' || list[i] == ' ' || list[i] == '\t')) ++i;
    std::size_t j = i;
    while (j < list.size() && list[j] != ';' && list[j] != ' ' && list[j] != '\t') ++j;
    if (j > i) out.push_back(list.substr(i, j - i));
    i = j;
  }
  return out;
}

// '*' matches any run, also an empty one; everything else one character, case folded.
bool wildcard_match(std::string_view pattern, std::string_view text) {
  // `star` is the last '*' seen and `mark` the text position it was last tried from. For "*.corp"
  // against "a.corp", the '*' is taken at t=0 and 'a' fails against '.'. The star then absorbs 'a'
  // (t=1), and ".corp" matches to the end.
  std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (p < pattern.size() && lower(pattern[p]) == lower(text[t])) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      // The star absorbs one more character and the pattern after it is tried again; with no star
      // seen, a mismatch is final.
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// "host:port" or "scheme://host:port" as a URL with a scheme.
std::string with_scheme(std::string_view address, std::string_view default_scheme) {
  if (address.find("://") != std::string_view::npos) return std::string(address);
  return std::string(default_scheme) + "://" + std::string(address);
}

}  // namespace

std::string_view proxy_mode_name(ProxyMode mode) {
  switch (mode) {
    case ProxyMode::system:
      return "system";
    case ProxyMode::none:
      return "none";
    case ProxyMode::manual:
      return "manual";
  }
  return "system";
}

ProxyMode proxy_mode_from_name(std::string_view name) {
  if (name == "none") return ProxyMode::none;
  if (name == "manual") return ProxyMode::manual;
  return ProxyMode::system;
}

std::optional<std::string> normalized_proxy_url(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  std::string scheme = "http";
  if (const auto sep = text.find("://"); sep != std::string_view::npos) {
    scheme = lowered(text.substr(0, sep));
    if (scheme != "http" && scheme != "https") return std::nullopt;
    text.remove_prefix(sep + 3);
  }
  if (!text.empty() && text.back() == '/') text.remove_suffix(1);
  if (text.empty()) return std::nullopt;
  // A user name or password stays out of the stored setting; a path has no meaning for a proxy.
  // Control characters (a line break, a tab, a NUL) would end or split the address where the
  // client reads it.
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return std::nullopt;
    if (c == '@' || c == '/' || c == '?' || c == '#' || c == ' ' || c == '\\') return std::nullopt;
  }
  std::string_view host = text;
  std::string_view port;
  // The brackets stay in the host, and the port is whatever follows ']', which must begin with
  // ':': "[::1]:3128" gives "[::1]" and "3128".
  if (host.front() == '[') {  // an IPv6 literal
    const auto close = host.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    port = host.substr(close + 1);
    host = host.substr(0, close + 1);
    if (!port.empty() && port.front() != ':') return std::nullopt;
    if (!port.empty()) port.remove_prefix(1);
  } else if (const auto colon = host.find(':'); colon != std::string_view::npos) {
    port = host.substr(colon + 1);
    host = host.substr(0, colon);
  }
  if (host.empty() || host == "[]") return std::nullopt;
  std::string out = scheme + "://" + lowered(host);
  // Without a port libcurl would quietly try 1080, which no office proxy listens on.
  if (port.empty() || port.size() > 5) return std::nullopt;
  // Five digits at most keep `value` below 100000 before the range check, so the sum cannot
  // overflow.
  long value = 0;
  for (const char c : port) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value < 1 || value > 65535) return std::nullopt;
  out += ':';
  out += std::to_string(value);
  return out;
}

// The trial port 8080 stands for any valid one: "proxy.corp" fails alone but "proxy.corp:8080"
// passes, so the answer is true. A trailing ':' means a port was begun and counts as bad, not
// missing.
bool proxy_port_missing(std::string_view text) {
  if (normalized_proxy_url(text)) return false;
  std::string trimmed(text);
  while (!trimmed.empty() && (trimmed.back() == ' ' || trimmed.back() == '\t')) trimmed.pop_back();
  if (!trimmed.empty() && trimmed.back() == '/') trimmed.pop_back();
  if (trimmed.empty() || trimmed.back() == ':') return false;
  return normalized_proxy_url(trimmed + ":8080").has_value();
}

// Splits at the last colon so an IPv6 literal's own colons stay in the host. A last colon inside
// the brackets, or nothing after it, gives none.
std::optional<std::pair<std::string, std::string>> proxy_host_and_port(std::string_view url) {
  const auto sep = url.find("://");
  if (sep == std::string_view::npos) return std::nullopt;
  const std::string_view rest = url.substr(sep + 3);
  const auto colon = rest.rfind(':');
  if (colon == std::string_view::npos || colon + 1 >= rest.size()) return std::nullopt;
  if (rest.front() == '[' && rest.find(']') > colon) return std::nullopt;
  return std::pair{std::string(rest.substr(0, colon)), std::string(rest.substr(colon + 1))};
}

std::string proxy_for_scheme(std::string_view proxy_string, std::string_view scheme) {
  std::string general;
  std::string socks;
  const std::string wanted = lowered(scheme);
  for (const std::string_view entry : entries(proxy_string)) {
    const auto eq = entry.find('=');
    if (eq == std::string_view::npos) {
      if (general.empty()) general = with_scheme(entry, "http");
      continue;
    }
    const std::string name = lowered(entry.substr(0, eq));
    const std::string_view address = entry.substr(eq + 1);
    if (address.empty()) continue;
    if (name == wanted) return with_scheme(address, "http");
    if (name == "socks" && socks.empty()) socks = with_scheme(address, "socks4");
  }
  return general.empty() ? socks : general;
}

bool bypasses_proxy(std::string_view bypass_list, std::string_view host) {
  for (const std::string_view entry : entries(bypass_list)) {
    if (lowered(entry) == "<local>") {
      if (host.find('.') == std::string_view::npos) return true;
      continue;
    }
    if (wildcard_match(entry, host)) return true;
  }
  return false;
}

#ifdef _WIN32
namespace {

std::wstring widen(const std::string& s) {
  if (s.empty()) return {};
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
  return out;
}

// With length -1 the count includes the closing NUL, hence n - 1 characters. The result is empty
// for n <= 1, which also covers a failed call.
std::string narrow(const wchar_t* s) {
  if (s == nullptr) return {};
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, s, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return {};
  std::string out(static_cast<std::size_t>(n - 1), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, s, -1, out.data(), n, nullptr, nullptr);
  return out;
}

std::string host_and_scheme(const std::string& url, std::string& scheme) {
  const auto sep = url.find("://");
  if (sep == std::string::npos) return {};
  scheme = lowered(std::string_view(url).substr(0, sep));
  const auto start = sep + 3;
  auto end = url.find_first_of(":/?#", start);
  return url.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

}  // namespace

// An empty string means a direct connection, and a failed read of the settings also counts as
// direct. When automatic settings apply and WinHTTP answers for this URL, that answer replaces the
// manual proxy and bypass list; when it fails, the manual ones stay.
std::optional<std::string> system_proxy_for(const std::string& url) {
  std::string scheme;
  const std::string host = host_and_scheme(url, scheme);
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
  if (!::WinHttpGetIEProxyConfigForCurrentUser(&config)) return std::string();
  std::string proxy_string = narrow(config.lpszProxy);
  std::string bypass = narrow(config.lpszProxyBypass);
  const bool automatic = config.fAutoDetect || config.lpszAutoConfigUrl != nullptr;
  if (automatic) {
    // A proxy script or automatic detection decides per address.
    HINTERNET session = ::WinHttpOpen(L"Quorvix Norta", WINHTTP_ACCESS_TYPE_NO_PROXY,
                                      WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
    if (session != nullptr) {
      WINHTTP_AUTOPROXY_OPTIONS options{};
      if (config.lpszAutoConfigUrl != nullptr) {
        options.dwFlags = WINHTTP_AUTOPROXY_CONFIG_URL;
        options.lpszAutoConfigUrl = config.lpszAutoConfigUrl;
      } else {
        options.dwFlags = WINHTTP_AUTOPROXY_AUTO_DETECT;
        options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
      }
      options.fAutoLogonIfChallenged = TRUE;
      WINHTTP_PROXY_INFO info{};
      const std::wstring wide_url = widen(url);
      if (::WinHttpGetProxyForUrl(session, wide_url.c_str(), &options, &info)) {
        // Any access type but a named proxy means direct, so the proxy string is cleared and the
        // bypass list no longer matters.
        if (info.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY) {
          proxy_string = narrow(info.lpszProxy);
          bypass = narrow(info.lpszProxyBypass);
        } else {
          proxy_string.clear();
        }
        if (info.lpszProxy != nullptr) ::GlobalFree(info.lpszProxy);
        if (info.lpszProxyBypass != nullptr) ::GlobalFree(info.lpszProxyBypass);
      }
      ::WinHttpCloseHandle(session);
    }
  }
  // Freed only now because the automatic lookup above reads lpszAutoConfigUrl.
  if (config.lpszProxy != nullptr) ::GlobalFree(config.lpszProxy);
  if (config.lpszProxyBypass != nullptr) ::GlobalFree(config.lpszProxyBypass);
  if (config.lpszAutoConfigUrl != nullptr) ::GlobalFree(config.lpszAutoConfigUrl);
  if (proxy_string.empty() || bypasses_proxy(bypass, host)) return std::string();
  return proxy_for_scheme(proxy_string, scheme);
}
#else
std::optional<std::string> system_proxy_for(const std::string&) {
  return std::nullopt;
}
#endif

}  // namespace norta::net
