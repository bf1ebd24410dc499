#pragma once
#include <cstddef>
#include <string>
#include <string_view>

// A linear look at a page before it reaches the HTML parser, so that a page no real list page
// resembles (too large, or nested too deeply) is refused with its cause before it is read. The
// parser bounds the nesting itself as it builds the tree; this estimate lets the readers name
// the refusal up front.
namespace norta::sources::detail {

// Real list pages are well under 1 MiB; the parse time of the largest page allowed, nested
// as deep as allowed, stays within two seconds.
inline constexpr std::size_t MAX_PARSE_BYTES = 2u * 1024u * 1024u;
// Real pages nest a few dozen elements deep.
inline constexpr std::size_t MAX_PARSE_NESTING = 200;

// Both texts name the cause in words the error humaniser reads as a changed page layout.
inline constexpr const char* PAGE_TOO_LARGE_ERROR =
    "HTMLを解析せず（ページが大きすぎます。構造変更の可能性）";
inline constexpr const char* PAGE_TOO_DEEP_ERROR =
    "HTMLを解析せず（要素の入れ子が深すぎます。構造変更の可能性）";

// The deepest nesting of open elements the parser would build for `html`, estimated from the
// tags as written: end tags close back to their open element, the elements HTML lets a page
// leave unclosed (li, p, dd, dt, tr, td, th, option) close where a browser closes them, and
// formatting elements that a browser reopens after an implied close count as still open.
// The scan stops as soon as the estimate passes `stop_above`.
std::size_t estimate_nesting(std::string_view html, std::size_t stop_above = MAX_PARSE_NESTING);

// Empty when `html` may be parsed; otherwise the error text that refuses it.
std::string page_refusal(std::string_view html);

}  // namespace norta::sources::detail
