/*
 * Turns downloaded feed bytes into source items. The bytes are parsed with the untrusted-XML
 * reader, and the root element's local name picks RSS 2.0, RDF or Atom. A per-format reader copies
 * each entry's child texts into a RawEntry, and build_item then applies one set of rules to all
 * formats: it drops entries with an empty title or a link not starting with "http", and fills in
 * the summary, date, category and external id. parse_feed_document also reports whether the format
 * was recognised, while parse_feed keeps only the FetchResult. A parse failure sets the error
 * text; an unknown root only logs a warning and yields an empty result.
 */
#include <algorithm>
#include <new>
#include <vector>

#include "log/logging.h"
#include "services/sources/rss_source.h"
#include "services/summary_builder.h"
#include "text/utf8.h"
#include "text/web_address.h"
#include "xml/safe_xml.h"

namespace norta::sources {

namespace {

constexpr std::string_view RSS1_NS = "http://purl.org/rss/1.0/";
constexpr std::string_view DC_NS = "http://purl.org/dc/elements/1.1/";
constexpr std::string_view ATOM_NS = "http://www.w3.org/2005/Atom";

// unknown ends parsing after a warning, and no entries are read for it.
enum class FeedFormat { rss2, rdf, atom, unknown };

// One entry as the format gives it, before the item rules.
struct RawEntry {
  std::string title;
  std::string link;
  std::string description;
  std::string date;
  std::string identifier;
  std::string category;
};

// Only A to Z are changed, byte by byte, so UTF-8 sequences pass through untouched; this lets
// detect_format accept roots such as RSS or Feed.
std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Only the local name is compared, never the namespace, so a root named rdf in any namespace
// counts as RDF.
FeedFormat detect_format(const xmlNode* root) {
  const std::string local = lower_ascii(xml::name_of(root));
  if (local == "rss") return FeedFormat::rss2;
  if (local == "rdf") return FeedFormat::rdf;
  if (local == "feed") return FeedFormat::atom;
  return FeedFormat::unknown;
}

// The root's name as a namespace-aware reader shows it: {namespace}local, or local alone.
std::string qualified_name(const xmlNode* node) {
  const std::string_view ns = xml::ns_of(node);
  const std::string_view local = xml::name_of(node);
  if (ns.empty()) return std::string(local);
  std::string out = "{";
  out.append(ns).append("}").append(local);
  return out;
}

// Every element named `item` without namespace below the root, in document order, at most
// `limit` of them.
std::vector<const xmlNode*> rss2_items(const xmlNode* root, std::size_t limit) {
  std::vector<const xmlNode*> out;
  std::vector<const xmlNode*> stack;
  // Children are pushed last to first so the stack pops them in document order, giving a preorder
  // walk without recursion, so deep nesting cannot exhaust the call stack.
  for (const xmlNode* c = root->last; c != nullptr; c = c->prev) stack.push_back(c);
  // The walk stops once limit items are found; a limit of 0 returns nothing.
  while (!stack.empty() && out.size() < limit) {
    const xmlNode* n = stack.back();
    stack.pop_back();
    // Text, comments and other non-element nodes are skipped without descending.
    if (n->type != XML_ELEMENT_NODE) continue;
    // An item's children are still pushed after it, so an item nested inside another item is
    // collected too, right after its parent.
    if (xml::is_element(n, "", "item")) out.push_back(n);
    for (const xmlNode* c = n->last; c != nullptr; c = c->prev) stack.push_back(c);
  }
  return out;
}

// Unlike rss2_items, only direct children of root are checked, so deeper items or entries are not
// seen; stops at limit.
std::vector<const xmlNode*> children_named(const xmlNode* root, std::string_view ns,
                                           std::string_view local, std::size_t limit) {
  std::vector<const xmlNode*> out;
  for (const xmlNode* c = root->children; c != nullptr && out.size() < limit; c = c->next) {
    if (xml::is_element(c, ns, local)) out.push_back(c);
  }
  return out;
}

// Callers treat an empty result as a missing field, as the fallbacks in read_atom and build_item
// show.
std::string child_text(const xmlNode* node, std::string_view ns, std::string_view local) {
  return xml::own_text(xml::first_child(node, ns, local));
}

// Only unnamespaced children are read, and for repeated children such as several category elements
// only the first counts.
RawEntry read_rss2(const xmlNode* item) {
  RawEntry e;
  e.title = child_text(item, "", "title");
  e.link = child_text(item, "", "link");
  e.description = child_text(item, "", "description");
  e.date = child_text(item, "", "pubDate");
  e.identifier = child_text(item, "", "guid");
  e.category = child_text(item, "", "category");
  return e;
}

// No identifier or category is read, so feed_external_id falls back to the link and build_item to
// the caller's category.
RawEntry read_rdf(const xmlNode* item) {
  RawEntry e;
  e.title = child_text(item, RSS1_NS, "title");
  e.link = child_text(item, RSS1_NS, "link");
  e.description = child_text(item, RSS1_NS, "description");
  e.date = child_text(item, DC_NS, "date");
  return e;
}

RawEntry read_atom(const xmlNode* entry) {
  RawEntry e;
  e.title = child_text(entry, ATOM_NS, "title");
  // The first link whatever its rel, a rel="self" included.
  e.link = text::trim(xml::attribute(xml::first_child(entry, ATOM_NS, "link"), "href"));
  // summary is preferred; content is used only when summary is missing or empty.
  e.description = child_text(entry, ATOM_NS, "summary");
  if (e.description.empty()) e.description = child_text(entry, ATOM_NS, "content");
  // published first, updated only when published is missing or empty.
  e.date = child_text(entry, ATOM_NS, "published");
  if (e.date.empty()) e.date = child_text(entry, ATOM_NS, "updated");
  e.identifier = child_text(entry, ATOM_NS, "id");
  return e;
}

// Upper-case hex does not count, so an upper-case UUID in a link is not matched by the run rule.
bool is_hex_lower(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

// Returns nothing for an unusable entry; parse_feed_document then skips it without any note in the
// result.
std::optional<SourceItem> build_item(const RawEntry& e, const std::string& source_name,
                                     const std::string& source_type, const std::string& category) {
  const std::string title = text::trim(e.title);
  // A link is followed as a browser would: a line break written into it is not part of it.
  const std::string link = text::clean_web_address(text::trim(e.link));
  // Both http and https links pass; an empty or shorter link fails the comparison and the entry is
  // dropped.
  if (title.empty() || link.compare(0, 4, "http") != 0) return std::nullopt;
  SourceItem item;
  item.title = title;
  // A description that stands in the summary is the publisher's text; a summary built on the
  // title is not.
  item.own_text = services::from_description(e.description);
  item.summary = services::for_html_source(title, source_name, e.description);
  item.source = source_name;
  item.published_date = detail::to_ymd(e.date);
  item.url = link;
  // The entry's own category wins over the source default; own_category keeps the raw value, empty
  // when the entry had none.
  item.category = e.category.empty() ? category : e.category;
  item.own_category = e.category;
  item.source_type = source_type;
  item.external_id = detail::feed_external_id(e.identifier, link);
  return item;
}

}  // namespace

namespace detail {

std::optional<std::string> feed_external_id(std::string_view identifier, std::string_view link) {
  std::string id = text::trim(identifier);
  // A non-blank identifier is used as it stands; only a blank one falls back to the link.
  if (!id.empty()) return id;
  // The leftmost of: a UUID-like run (eight lower-case hex digits, "-", twenty or more hex
  // digits or hyphens), or the link's last path segment when the link does not end in "/".
  for (std::size_t i = 0; i < link.size(); ++i) {
    if (i + 9 <= link.size() && std::all_of(link.begin() + i, link.begin() + i + 8, is_hex_lower) &&
        link[i + 8] == '-') {
      std::size_t j = i + 9;
      while (j < link.size() && (is_hex_lower(link[j]) || link[j] == '-')) ++j;
      if (j - (i + 9) >= 20) return std::string(link.substr(i, j - i));
    }
    if (link[i] == '/' && i + 1 < link.size() && link.find('/', i + 1) == std::string_view::npos) {
      return std::string(link.substr(i + 1));
    }
  }
  // Otherwise the tail of the link, measured with cp_length and cut with cp_substr: with n = 50
  // the cut starts at 10, with n = 30 at 0, so the whole link.
  const std::size_t n = text::cp_length(link);
  return text::cp_substr(link, n > 40 ? n - 40 : 0);
}

}  // namespace detail

// Drops the recognised flag; a caller that must tell an unknown format from a feed with no items
// uses parse_feed_document.
FetchResult parse_feed(std::string_view bytes, const std::string& source_name,
                       const std::string& source_type, const std::string& category, int max_items) {
  return detail::parse_feed_document(bytes, source_name, source_type, category, max_items).result;
}

detail::ParsedFeed detail::parse_feed_document(std::string_view bytes,
                                               const std::string& source_name,
                                               const std::string& source_type,
                                               const std::string& category, int max_items) {
  ParsedFeed parsed_feed;
  FetchResult& result = parsed_feed.result;
  xml::ParsedXml parsed = xml::parse_untrusted(bytes);
  // On failure doc is null and the reader's message is appended to the error text.
  if (!parsed.doc) {
    result.error = "XMLパースエラー: " + parsed.error;
    return parsed_feed;
  }
  const xmlNode* root = xmlDocGetRootElement(parsed.doc.get());
  // A document without a root element counts as an unknown format.
  const FeedFormat format = root ? detect_format(root) : FeedFormat::unknown;
  // An unknown root is not an error: the result has neither error nor items, and recognised stays
  // false.
  if (format == FeedFormat::unknown) {
    log::get_logger("rss_source")
        ->warn("{}: 未知のフィード形式 root={}", source_name, root ? qualified_name(root) : "");
    return parsed_feed;
  }
  parsed_feed.recognised = true;
  // Zero or negative max_items gives limit 0, so no items. With max_items = 20 at most 20 raw
  // entries are read, and fewer may survive build_item.
  const std::size_t limit = max_items > 0 ? static_cast<std::size_t>(max_items) : 0;
  std::vector<RawEntry> entries;
  switch (format) {
    case FeedFormat::rss2:
      for (const xmlNode* n : rss2_items(root, limit)) entries.push_back(read_rss2(n));
      break;
    case FeedFormat::rdf:
      for (const xmlNode* n : children_named(root, RSS1_NS, "item", limit)) {
        entries.push_back(read_rdf(n));
      }
      break;
    case FeedFormat::atom:
      for (const xmlNode* n : children_named(root, ATOM_NS, "entry", limit)) {
        entries.push_back(read_atom(n));
      }
      break;
    // Unreachable after the early return; listed so the switch names every enumerator.
    case FeedFormat::unknown:
      break;
  }
  // Items are built after collecting, so the limit counts raw entries, including those build_item
  // drops.
  for (const RawEntry& e : entries) {
    if (auto item = build_item(e, source_name, source_type, category)) {
      result.items.push_back(std::move(*item));
    }
  }
  return parsed_feed;
}

}  // namespace norta::sources
