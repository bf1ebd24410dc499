// The compact HTML parser is checked against gumbo, a complete implementation of the HTML tree
// construction rules: both trees are written out the same way (elements, links' addresses and
// trimmed text, comments left out) and must match, for every page fixture and for the untidy
// and misnested shapes lists are written in.
#include <gtest/gtest.h>

#include <gumbo.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "services/sources/html_document.h"
#include "services/sources/html_source.h"
#include "services/sources/html_tree.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"
#include "text/utf8.h"

namespace norta::sources {
namespace {

using detail::HtmlDocument;

// Writes one dump line indented two spaces per level, so depth 3 gives six spaces; both dumps go
// through it, so indentation alone never causes a mismatch.
void line(std::string& out, int depth, std::string_view text) {
  out.append(static_cast<std::size_t>(depth) * 2, ' ');
  out += text;
  out += '\n';
}

// Names a gumbo element the way write_ours names ours: known tags by gumbo's normalized name,
// unknown tags from the source text, and foreign elements with an "svg:" or "math:" prefix like
// the namespace prefixes write_ours adds.
std::string gumbo_name(const GumboNode* node) {
  const GumboElement& e = node->v.element;
  std::string name;
  if (e.tag != GUMBO_TAG_UNKNOWN) {
    name = gumbo_normalized_tagname(e.tag);
  } else {
    // Gumbo has no name for an unknown tag, so the name is cut from the original tag text and
    // lowercased; "<CUSTOM-TAG>" and "<custom-tag>" then dump alike.
    GumboStringPiece piece = e.original_tag;
    gumbo_tag_from_original_text(&piece);
    // A null data pointer gives an empty name instead of building a string from null.
    name.assign(piece.data ? piece.data : "", piece.data ? piece.length : 0);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  }
  if (e.tag_namespace == GUMBO_NAMESPACE_SVG) return "svg:" + name;
  if (e.tag_namespace == GUMBO_NAMESPACE_MATHML) return "math:" + name;
  return name;
}

// With `merge`, neighbouring text nodes are written as one: gumbo keeps text moved out of a
// table apart from the text before it, where browsers join them.
bool merge_text = false;

// Flushes the text gathered while merge_text is set as one trimmed, quoted line and empties the
// buffer; text that trims to nothing writes no line, the same rule a single text node follows.
void write_text(std::string& out, int depth, std::string& pending) {
  const std::string_view text = text::trim_view(pending);
  if (!text.empty()) line(out, depth, "\"" + std::string(text) + "\"");
  pending.clear();
}

// Dumps a gumbo subtree depth first in document order. The document node writes only its children;
// an element or template writes a "<name>" line, plus href on links, and then its children one
// level deeper; a comment writes nothing; any other node kind is read as text.
void write_gumbo(const GumboNode* node, int depth, std::string& out) {
  const GumboVector* kids = nullptr;
  if (node->type == GUMBO_NODE_DOCUMENT) {
    kids = &node->v.document.children;
  } else if (node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE) {
    std::string head = "<" + gumbo_name(node);
    // Only a link's href is written, so differences in other attributes between the two parsers
    // never fail a comparison.
    if (node->v.element.tag == GUMBO_TAG_A) {
      if (const GumboAttribute* a = gumbo_get_attribute(&node->v.element.attributes, "href")) {
        head += std::string(" href=") + a->value;
      }
    }
    line(out, depth, head + ">");
    kids = &node->v.element.children;
  } else if (node->type != GUMBO_NODE_COMMENT) {
    const std::string_view text = text::trim_view(node->v.text.text);
    if (!text.empty()) line(out, depth, "\"" + std::string(text) + "\"");
    return;
  }
  // Only a comment reaches this point with no child list, and it writes nothing.
  if (kids == nullptr) return;
  std::string pending;
  for (unsigned i = 0; i < kids->length; ++i) {
    const auto* kid = static_cast<const GumboNode*>(kids->data[i]);
    // With merge_text set, consecutive text-like children build up in pending and are written as
    // one line when an element, template or comment comes next, or after the last child; "a" then
    // "b" dump as one "ab" line. A comment ends the run, so text on either side of it stays on two
    // lines.
    if (merge_text && kid->type != GUMBO_NODE_ELEMENT && kid->type != GUMBO_NODE_TEMPLATE &&
        kid->type != GUMBO_NODE_COMMENT) {
      pending += kid->v.text.text;
      continue;
    }
    write_text(out, depth + 1, pending);
    write_gumbo(kid, depth + 1, out);
  }
  write_text(out, depth + 1, pending);
}

// max_errors of 0 keeps gumbo from collecting parse error records, which the dump never reads. The
// output is destroyed only after write_gumbo has copied everything it needs into out.
std::string gumbo_tree(const std::string& html) {
  GumboOptions options = kGumboDefaultOptions;
  options.max_errors = 0;
  GumboOutput* output = gumbo_parse_with_options(&options, html.data(), html.size());
  std::string out;
  write_gumbo(output->document, 0, out);
  gumbo_destroy_output(&kGumboDefaultOptions, output);
  return out;
}

// Mirrors write_gumbo over our node links, following first_child and next_sibling until NONE.
// Elements write a prefix, a tag name and a link's href; text writes a trimmed quoted line;
// comments write nothing; any other kind, such as the root, writes only its children, as gumbo's
// document node does.
void write_ours(const HtmlDocument& doc, std::uint32_t id, int depth, std::string& out) {
  const HtmlDocument::Node& node = doc.node(id);
  if (node.kind == detail::NodeKind::ELEMENT) {
    std::string head = "<";
    if (node.ns == detail::Namespace::SVG) head += "svg:";
    if (node.ns == detail::Namespace::MATHML) head += "math:";
    head += doc.tag_name(node.tag);
    std::string_view href;
    // attribute reports whether href is present; a link without one gets no " href=" at all, as
    // gumbo_get_attribute returning null does, while "<a href>" gives " href=" with an empty value
    // on both sides.
    if (node.tag == detail::TAG_A && doc.attribute(id, "href", href)) {
      head += " href=" + std::string(href);
    }
    line(out, depth, head + ">");
  } else if (node.kind == detail::NodeKind::TEXT) {
    const std::string_view text = text::trim_view(doc.text(id));
    if (!text.empty()) line(out, depth, "\"" + std::string(text) + "\"");
    return;
  } else if (node.kind == detail::NodeKind::COMMENT) {
    return;
  }
  std::string pending;
  for (std::uint32_t c = node.first_child; c != HtmlDocument::NONE; c = doc.node(c).next_sibling) {
    // Only TEXT nodes join the run here; as on the gumbo side, a comment or element flushes it
    // first.
    if (merge_text && doc.node(c).kind == detail::NodeKind::TEXT) {
      pending += doc.text(c);
      continue;
    }
    write_text(out, depth + 1, pending);
    write_ours(doc, c, depth + 1, out);
  }
  write_text(out, depth + 1, pending);
}

// The HtmlDocument constructor does the whole parse, and it can throw PageRefused or
// WalkCancelled, as the last test shows.
std::string our_tree(const std::string& html) {
  const HtmlDocument doc(html);
  std::string out;
  write_ours(doc, HtmlDocument::ROOT, 0, out);
  return out;
}

// The first line where two trees part, with a little context.
std::string first_difference(const std::string& a, const std::string& b) {
  // Finds the first differing byte, goes back to the start of its line, and shows up to 300 bytes
  // of each dump from there. For example, with "<p>\n\"a\"\n" against "<p>\n\"b\"\n" the bytes
  // differ at index 5, rfind gives 3, and both excerpts start at the quoted line.
  std::size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  // With i == 0 the search starts at 0, which avoids computing 0 - 1; start never passes either
  // size, so neither substr can throw.
  const std::size_t from = a.rfind('\n', i == 0 ? 0 : i - 1);
  const std::size_t start = from == std::string::npos ? 0 : from + 1;
  return "gumbo:\n" + a.substr(start, 300) + "\nours:\n" + b.substr(start, 300);
}

// Uses EXPECT rather than ASSERT, so one mismatching case is reported together with its name and
// the diverging region, and the remaining cases still run.
void expect_same_tree(const std::string& name, const std::string& html) {
  const std::string expected = gumbo_tree(html);
  const std::string got = our_tree(html);
  EXPECT_TRUE(expected == got) << name << "\n" << first_difference(expected, got);
}

// Each .html or .htm fixture first goes through decode_body as text/html, so both parsers get the
// same decoded text whatever the file's encoding.
TEST(HtmlDocument, BuildsTheSameTreeAsGumboForEveryPageFixture) {
  int pages = 0;
  for (const auto& entry : std::filesystem::directory_iterator(testing::test_data(""))) {
    const std::string name = entry.path().filename().string();
    if (!name.ends_with(".html") && !name.ends_with(".htm")) continue;
    expect_same_tree(name, decode_body(testing::fixture_bytes(name), "text/html"));
    ++pages;
  }
  // A wrong or empty data directory would otherwise pass with nothing compared.
  EXPECT_GE(pages, 10);
}

// Returns n copies of s; an n of zero or less gives an empty string.
std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(HtmlDocument, BuildsTheSameTreeAsGumboForUntidyAndMisnestedMarkup) {
  struct Case {
    const char* name;
    std::string html;
  };
  // The nul case gives the length 10 explicitly so the embedded NUL byte stays in the string; a
  // plain literal would end at it. merge_text is off here, so each parser's own splitting of text
  // nodes is compared as well.
  const Case cases[] = {
      {"unclosed list items and paragraphs", "<ul><li>a<p>b<li>c<p>d</ul><p>e<div>f</div>"},
      {"definition lists", "<dl><dt>t<dd>d<dt>u<dd>e</dl>"},
      {"font left open in every entry", "<ul>" + repeat("<li><font color=red>NEW x</li>", 6)},
      {"identical bold reopened", repeat("<p><b>x</p>", 6) + "y"},
      {"bold with differing attributes", "<p><b id=1><b id=2><b id=1><b id=1><b id=1></p>z"},
      {"bold around a block", repeat("<b><div>x</b>", 4) + "y"},
      {"link around a block", repeat("<a href=/a><div>x</a>", 4) + "y"},
      {"link in a link", "<a href=/a>1<div><a href=/b>2</div>3</a>"},
      {"overlapping inline", repeat("<b>x<i>y</b>z</i>", 3)},
      {"deep misnesting", "<b><i><u><s><em><div>x</b>y</i>z"},
      {"nobr", "<nobr>a<nobr>b</nobr>c"},
      {"tables with implied parts",
       "<table><tr><td>a<td>b<tr><th>c</table><table><caption>t<tr><td>x</table>"},
      {"elements misplaced in tables", "<table><tr><td>in</td><b>bold</b><tr><td>x</table>"},
      {"formatting across cells", "<table><tr><td><b>a<td>b</b>c</table>d"},
      {"table in a paragraph, no doctype", "<p>a<table><tr><td>x</table>b"},
      {"table in a paragraph, html5 doctype", "<!DOCTYPE html><p>a<table><tr><td>x</table>b"},
      {"table in a paragraph, html 4.01 transitional with system id",
       "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\" "
       "\"http://www.w3.org/TR/html4/loose.dtd\"><p>a<table></table>"},
      {"nested tables", "<table><tr><td><table><tr><td>in</table>out</table>"},
      {"select and options", "<select><option>a<option>b<optgroup><option>c</select>d"},
      {"select in a table", "<table><tr><td><select><option>a<td>b</table>"},
      {"head content and body content",
       "<html><head><title>T &amp; U</title><meta charset=utf-8><style>p{}</style>"
       "<script>if (a < b) {}</script></head><body><p>x</body></html>"},
      {"text before the head", "text<title>t</title><p>x"},
      {"head elements after head", "<head></head><link rel=x><p>x"},
      {"noscript in head and body", "<head><noscript><link rel=a></noscript></head><noscript>n"},
      {"content after the body", "<body><p>a</body></html><p>b<!-- c -->d"},
      {"comments between text", "a<!-- x -->b<!---->c<!-->d<!--->e"},
      {"bogus comments", "a<!x>b<?php y ?>c</ 3>d</>e"},
      {"character references", "a&amp;b&lt;c&copy d&notit; e&#x41;&#66; f&unknown;"},
      {"references in addresses",
       "<a href='?a=1&copy=2&amp;b=&lt;'>q</a><a href=\"x&y\">r</a><a href=z&ampw>s</a>"},
      {"upper-case tags and attributes", "<UL><LI><A HREF=/a>x</A></LI></UL>"},
      {"unquoted and odd attributes", "<a href=/a?b=c class=\"d\" =e f>x</a><a href>y</a>"},
      {"repeated attributes", "<a href=/first href=/second>x</a>"},
      {"raw text elements", "<textarea>\n<b>x</b></textarea><xmp><i>y</i></xmp><p>z"},
      {"plaintext", "<p>a<plaintext><b>b</b>"},
      {"iframe and noembed", "<iframe><b>a</b></iframe><noembed><i>b</i></noembed>c"},
      {"headings", "<h1>a<h2>b</h1>c<p>d<h3>e</h3>"},
      {"buttons", "<button>a<button>b</button>c"},
      {"ruby", "<ruby>漢<rp>(<rt>かん<rp>)</ruby>字"},
      {"svg with self-closing children",
       "<p><svg><path d=M0/><title>s</title><circle r=1 /></svg>after</p>"},
      {"svg left by a block", "<svg><g><div>out</div>"},
      {"math", "<math><mi>x<mo>+</math>y"},
      {"unknown elements", "<custom-tag>a<x-y>b</x-y>c</custom-tag>d"},
      {"end tags with no element", "</div></p></span></b>a</li></td></tr></table>b"},
      {"crlf line ends", "<p>a\r\nb\rc\r\n</p>"},
      {"nul characters", std::string("<p>a\0b</p>", 10)},
      {"cut-off tag", "<p>a<a href='/x"},
      {"cut-off comment", "<p>a<!-- b"},
      {"li in div in li", "<ul><li>a<div><li>b</div></ul>"},
      {"address and p", "<address><p>a<li>b</address>c"},
      {"frameset", "<frameset><frame><noframes><a href=/a>x</a></noframes></frameset>x"},
      {"image", "<image src=a>b"},
      {"br end tag", "a</br>b"},
      {"object markers", "<b><object><b>x</object>y"},
  };
  for (const Case& c : cases) expect_same_tree(c.name, c.html);
}

TEST(HtmlDocument, BuildsTheSameTreeAsGumboForLongUntidyLists) {
  std::string mixed;
  // Each entry leaves li, font, b, a, p and span open. Every third entry closes font, and every
  // fifth closes b together with a div that was never opened; i = 0 and i = 15 do both. Stray and
  // partial end tags therefore mix through the whole list.
  for (int i = 0; i < 300; ++i) {
    const std::string n = std::to_string(i);
    mixed += "<li><font color=red>NEW<b>2026/05/" + n + " <a href=/n/" + n + ".html>お知らせ" + n +
             "</a><p><span>" + n;
    if (i % 3 == 0) mixed += "</font>";
    if (i % 5 == 0) mixed += "</b></div>";
  }
  expect_same_tree("mixed unclosed entries", "<ul>" + mixed);
  expect_same_tree("rows without ends", "<table>" + repeat("<tr><td><b>x<td><a href=/a>y", 300));
  expect_same_tree("paragraph and font",
                   repeat("<div><p><font color=red>NEW</font><p><font size=2>x</div>", 300));
  // 190 unclosed divs stay just under the nesting bound, which 450 passes; the flat list after
  // them must still come out the same.
  expect_same_tree(
      "deep nesting then a flat list",
      repeat("<div>", 190) + repeat("<li>令和8年5月1日 <a href=/a>お知らせ</a></li>", 300));
  expect_same_tree(
      "press links after a dated paragraph",
      "<p>2026年5月1日</p>" +
          repeat("<li><a href='/x#/press/2026/05/20260501/a.html'>発表資料</a></li>", 300));
  // Below the nesting bound, the misnestings that grow one level per repetition.
  expect_same_tree("bold around a block", repeat("<b><div>x</b>", 60));
  expect_same_tree("link around a block", repeat("<a href=/a><div>x</a>", 60));
  expect_same_tree("span around a block", repeat("<span><div>x</span>", 60));
}

// Where gumbo departs from the HTML tree construction rules that browsers follow, the tree is
// the browsers'.
TEST(HtmlDocument, FollowsBrowsersWhereGumboDeparts) {
  // Our tree is checked against a fixed expectation here, because gumbo's tree is known to differ
  // for these inputs.
  struct Case {
    const char* name;
    std::string html;
    // One node per line, with no indentation, for everything after the "<body>" line.
    const char* body;  // the tree below body
  };
  const Case cases[] = {
      // gumbo leaves a form empty and its content after it.
      {"content of a form", "<form><p>a</form>b<form>c</form>",
       "<form>\n<p>\n\"a\"\n\"b\"\n<form>\n\"c\"\n"},
      // gumbo lets an end tag of any unknown element close any other.
      {"unknown elements", "<custom-tag>a<x-y>b</custom-tag>c</x-y>d",
       "<custom-tag>\n\"a\"\n<x-y>\n\"b\"\n\"cd\"\n"},
      // In quirks mode a table does not close a paragraph; gumbo ignores the legacy doctypes.
      {"legacy doctype",
       "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\"><p>a<table>",
       "<p>\n\"a\"\n<table>\n"},
      // Text moved out of a table joins the text before it.
      {"text misplaced in tables", "<table>lost<tr>too<td>x</td>ws<tr><td>y</table>",
       "\"losttoows\"\n<table>\n<tbody>\n<tr>\n<td>\n\"x\"\n<tr>\n<td>\n\"y\"\n"},
  };
  // merge_text is off, so the joined "losttoows" line comes from our parser itself making one text
  // node, not from the dump merging pieces.
  for (const Case& c : cases) {
    std::string tree = our_tree(c.html);
    // Flatten: no indentation, and only what stands below body.
    std::string flat;
    // Strips the indentation from each line. Every dump line ends in '\n', so find never returns
    // npos before the end is reached.
    for (std::size_t at = 0; at < tree.size();) {
      const std::size_t end = tree.find('\n', at);
      const std::string_view l = std::string_view(tree).substr(at, end - at);
      flat += l.substr(l.find_first_not_of(' '));
      flat += '\n';
      at = end + 1;
    }
    // Adding 7 skips the seven characters of "<body>\n"; everything before it, the html and head
    // part, is left out of the check.
    const std::size_t body = flat.find("<body>\n");
    ASSERT_NE(body, std::string::npos) << c.name;
    EXPECT_EQ(flat.substr(body + 7), c.body) << c.name;
  }
}

// Random markup from the elements list pages use, closed, left open and misnested at random.
TEST(HtmlDocument, BuildsTheSameTreeAsGumboForRandomMarkup) {
  // The pieces are drawn with replacement, so start and end tags pair up only by chance, and the
  // comment piece puts comments between pieces of text.
  const char* const pieces[] = {"<li>",       "</li>",        "<p>",
                                "</p>",       "<b>",          "</b>",
                                "<i>",        "</i>",         "<font color=red>",
                                "</font>",    "<a href=/a>",  "<a href=/b>",
                                "</a>",       "<div>",        "</div>",
                                "<table>",    "</table>",     "<tr>",
                                "</tr>",      "<td>",         "</td>",
                                "<th>",       "<tbody>",      "</tbody>",
                                "<ul>",       "</ul>",        "<dl>",
                                "<dt>",       "<dd>",         "</dd>",
                                "<span>",     "</span>",      "<br>",
                                "<h2>",       "</h2>",        "<select>",
                                "<option>",   "</select>",    "<nobr>",
                                "<u>",        "<s>",          "</u>",
                                "<em>",       "</em>",        "<caption>",
                                "<colgroup>", "<col>",        "<center>",
                                "</center>",  "<blockquote>", "</blockquote>",
                                "<button>",   "</button>",    "<img src=x>",
                                "<hr>",       "<pre>",        "</pre>",
                                "<ol>",       "</ol>",        "<svg>",
                                "</svg>",     "<path/>",      "<small>",
                                "</small>",   "<strong>",     "</strong>",
                                "<h3>",       "</body>",      "</html>",
                                "text",       "2026/05/01",   "&amp;",
                                "<!-- c -->"};
  constexpr std::size_t COUNT = sizeof(pieces) / sizeof(pieces[0]);
  // Random pages move text out of tables, where gumbo keeps the pieces apart, so merging stays on
  // for the whole run and is turned off again at the end for any later tests in the process.
  merge_text = true;
  // A fixed seed gives the same 1000 pages on every run, so a failing page number always
  // reproduces.
  std::uint32_t state = 12345;
  auto next = [&state] {
    // A 32-bit linear congruential step that wraps modulo 2^32 through unsigned arithmetic; the
    // shift drops the low bits, which repeat with short periods in such a generator, and the mask
    // keeps 24 bits.
    state = state * 1103515245u + 12345u;
    return (state >> 8) & 0xFFFFFFu;
  };
  for (int page = 0; page < 1000; ++page) {
    // Even pages are parsed in standards mode; odd pages have no doctype and are parsed in quirks
    // mode.
    std::string html = page % 2 == 0 ? "<!DOCTYPE html>" : "";
    // Each page has between 10 and 129 pieces.
    const std::size_t length = 10 + next() % 120;
    for (std::size_t k = 0; k < length; ++k) html += pieces[next() % COUNT];
    expect_same_tree("random page " + std::to_string(page) + ": " + html, html);
    // Stops after the first failing page, so a regression gives one report instead of hundreds.
    if (::testing::Test::HasFailure()) break;
  }
  merge_text = false;
}

// 5000 nested divs are far past the bound, and the constructor itself throws PageRefused.
TEST(HtmlDocument, RefusesNestingPastTheBoundAndStopsWhenCancelled) {
  EXPECT_THROW(HtmlDocument{repeat("<div>", 5000)}, detail::PageRefused);
  // Formatting elements that differ would all be reopened in every paragraph.
  std::string distinct;
  for (int i = 0; i < 5000; ++i) distinct += "<p><font size=" + std::to_string(i) + ">x</p>";
  EXPECT_THROW(HtmlDocument{distinct}, detail::PageRefused);
  // The flag is already set before construction, so even an acceptable page stops with
  // WalkCancelled. The extra parentheses keep the comma inside the braces from being read as a
  // macro argument separator.
  std::atomic<bool> cancel{true};
  EXPECT_THROW((HtmlDocument{repeat("<p>x", 10000), &cancel}), detail::WalkCancelled);
}

}  // namespace
}  // namespace norta::sources
