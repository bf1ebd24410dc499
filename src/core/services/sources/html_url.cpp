#include <optional>
#include <string>

#include <uriparser/Uri.h>

#include "services/sources/html_source.h"
#include "services/sources/url_resolve.h"
#include "text/utf8.h"
#include "text/web_address.h"

namespace norta::sources {

namespace {

bool is_allowed_in_uri(unsigned char c, bool allow_brackets) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '-':
    case '.':
    case '_':
    case '~':  // unreserved
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':  // sub-delims
    case '*':
    case '+':
    case ',':
    case ';':
    case '=':
    case ':':
    case '@':
    case '/':
    case '?':
    case '#':
      return true;
    case '[':
    case ']':
      return allow_brackets;
    default:
      return false;
  }
}

// Links are written with spaces, kanji and stray percent signs that RFC 3986 does not allow, yet
// they must resolve the way they read. Every such byte, every "%" and every "#" after the first
// is escaped so that the parser accepts the text; since each "%" of the input was escaped too,
// decoding every escape of the result gives back exactly the characters written.
std::string escape_for_parser(std::string_view text, bool allow_brackets) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  bool seen_hash = false;
  for (unsigned char c : text) {
    bool keep = c != '%' && is_allowed_in_uri(c, allow_brackets);
    if (c == '#') {
      keep = !seen_hash;
      seen_hash = true;
    }
    if (keep) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(HEX[c >> 4]);
      out.push_back(HEX[c & 0x0F]);
    }
  }
  return out;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string unescape_all(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
        hex_value(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

class ParsedUri final {
 public:
  explicit ParsedUri(const std::string& text) : text_(text) {
    const char* error_pos = nullptr;
    ok_ = uriParseSingleUriA(&uri_, text_.c_str(), &error_pos) == URI_SUCCESS;
  }
  ~ParsedUri() {
    if (ok_) uriFreeUriMembersA(&uri_);
  }
  ParsedUri(const ParsedUri&) = delete;
  ParsedUri& operator=(const ParsedUri&) = delete;
  bool ok() const { return ok_; }
  UriUriA* get() { return &uri_; }

 private:
  std::string text_;  // the parsed structure points into this text
  UriUriA uri_{};
  bool ok_ = false;
};

std::optional<std::string> resolve_escaped(const std::string& reference, const std::string& base) {
  ParsedUri ref(reference);
  ParsedUri base_uri(base);
  if (!ref.ok() || !base_uri.ok()) return std::nullopt;
  UriUriA resolved{};
  if (uriAddBaseUriExA(&resolved, ref.get(), base_uri.get(), URI_RESOLVE_STRICTLY) != URI_SUCCESS) {
    uriFreeUriMembersA(&resolved);
    return std::nullopt;
  }
  int chars = 0;
  std::optional<std::string> out;
  if (uriToStringCharsRequiredA(&resolved, &chars) == URI_SUCCESS) {
    std::string buffer(static_cast<std::size_t>(chars) + 1, '\0');
    if (uriToStringA(buffer.data(), &resolved, chars + 1, nullptr) == URI_SUCCESS) {
      buffer.resize(static_cast<std::size_t>(chars));
      out = std::move(buffer);
    }
  }
  uriFreeUriMembersA(&resolved);
  return out;
}

// A relative reference whose first segment holds ":" reads as a scheme to the parser; RFC 3986
// writes such a path with a leading "./".
bool first_segment_has_colon(std::string_view ref) {
  const std::size_t colon = ref.find(':');
  return colon != std::string_view::npos && colon < ref.find_first_of("/?#");
}

}  // namespace

std::optional<std::string> resolve_reference(std::string_view reference, std::string_view base) {
  for (bool allow_brackets : {true, false}) {
    const std::string escaped_base = escape_for_parser(base, allow_brackets);
    std::string escaped_ref = escape_for_parser(reference, allow_brackets);
    auto resolved = resolve_escaped(escaped_ref, escaped_base);
    if (!resolved && first_segment_has_colon(escaped_ref)) {
      resolved = resolve_escaped("./" + escaped_ref, escaped_base);
    }
    if (resolved) return unescape_all(*resolved);
  }
  return std::nullopt;
}

std::string make_absolute_url(std::string_view href, std::string_view base_url) {
  if (href.empty()) return {};
  // Read as a browser reads an address: a line break or tab written into it is not part of it,
  // and a space or control character left inside is escaped.
  std::string link = text::clean_web_address(text::trim(href));
  for (std::string_view scheme : {"http://", "https://", "mailto:", "javascript:"}) {
    if (text::starts_with_ci_ascii(link, scheme)) return link;
  }
  // A link that cannot be resolved at all is kept as written rather than lost.
  return resolve_reference(link, base_url).value_or(link);
}

}  // namespace norta::sources
