#pragma once
#include <optional>
#include <string>
#include <string_view>

// Web addresses as a browser reads them, for links taken from pages and feeds.
namespace norta::text {

// A link as a browser would follow it: TAB, CR and LF are removed wherever they stand, control
// characters and spaces at either end are dropped, and the spaces and control characters left
// inside are percent-encoded. Everything else stays as written (kanji included).
std::string clean_web_address(std::string_view link);

// The parts of an http or https address. The authority ends at the first "/", "?" or "#".
struct WebAddressParts {
  std::string scheme;  // "http" or "https", lower case
  std::optional<std::string> userinfo;
  std::string host;  // lower case (ASCII letters)
  std::string port;  // as written; empty when none
  std::string rest;  // path, query and fragment as written
};

// None for another scheme, no "//", an empty host, or an authority holding a backslash (which
// a browser and the HTTP client would read differently).
std::optional<WebAddressParts> split_web_address(std::string_view address);

// Whether the address is http(s) and its host is `domain` or a subdomain of it, with no user
// information in front of the host. Letter case and one trailing dot of the host do not count.
bool host_within_domain(std::string_view address, std::string_view domain);

// The identity of an address for the duplicate test: the scheme folded to https, the host
// lower-cased and a default port (80 for http, 443 for https) dropped; path, query and
// fragment as published. Text that is no http(s) address is its own key.
std::string web_address_key(std::string_view address);

// Whether the address can be written where a line of text ends at a control character: http or
// https with a host, and no space or control character anywhere.
bool is_clean_web_address(std::string_view address);

}  // namespace norta::text
