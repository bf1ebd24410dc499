#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <utility>

// Which proxy the HTTP client goes through. Credentials are never part of the setting: an
// address with a user name or password in it is refused, so nothing secret is stored in clear.
namespace norta::net {

enum class ProxyMode {
  system,  // the system's proxy: the environment (http_proxy, ...) or, on Windows, WinHTTP
  none,    // a direct connection, whatever the system says
  manual,  // the address the user gave
};

struct ProxySetting {
  ProxyMode mode = ProxyMode::system;
  std::string url;  // manual mode only: "http://host:port" or "https://host:port"
};

// The stored name of a mode ("system", "none", "manual") and back; an unknown or empty name
// reads as the system setting.
std::string_view proxy_mode_name(ProxyMode mode);
ProxyMode proxy_mode_from_name(std::string_view name);

// A manual proxy address as the client uses it: scheme (http or https, "http://" when none is
// given), host and port, lower-cased, without a trailing "/". None when the text is not such an
// address: another scheme, no host, a missing or bad port, a path or query, or credentials in it.
std::optional<std::string> normalized_proxy_url(std::string_view text);
// True when the text would be such an address but for its missing port, so the user can be
// asked for the port rather than told the whole address is wrong.
bool proxy_port_missing(std::string_view text);
// The host and the port of a normalised proxy address ("http://proxy.corp:8080" gives
// "proxy.corp" and "8080"); none for any other text.
std::optional<std::pair<std::string, std::string>> proxy_host_and_port(std::string_view url);

// The proxy for a request of `scheme` ("http" or "https") given the proxy string of the Windows
// settings ("host:port", or "http=host:port;https=host:port;socks=host:port", entries separated
// by ';' or blanks). An entry for the scheme wins over one for every scheme; a SOCKS entry is
// used when neither exists. Empty when the string names no proxy for the scheme.
std::string proxy_for_scheme(std::string_view proxy_string, std::string_view scheme);

// Whether `host` is exempt from the proxy by the Windows bypass list ("*.example.co.jp;10.*;
// <local>"): entries separated by ';' or blanks, '*' matching any run of characters, compared
// without regard to case; "<local>" names every host without a dot.
bool bypasses_proxy(std::string_view bypass_list, std::string_view host);

// The proxy the system sets for `url`, for the system mode: on Windows the user's proxy through
// WinHTTP (empty for a direct connection); elsewhere none, as libcurl reads the environment.
std::optional<std::string> system_proxy_for(const std::string& url);

}  // namespace norta::net
