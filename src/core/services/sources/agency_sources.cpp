/*
 * Turns catalogue entries into the tables of the shared list-page algorithms. Each fetch looks up
 * its entry, copies its rules, and hands them to the single-page or the two-candidate reader. The
 * tables are rebuilt on every call, so the entry's current values are always the ones read.
 */
#include "services/catalogue.h"
#include "services/sources/adapters.h"
#include "services/sources/agency_page.h"

// The agencies read from HTML list pages: each adapter is its catalogue entry read by one of the
// two shared algorithms.
namespace norta::sources {

namespace {

// A field-for-field copy, so the rules hold their own strings and vectors apart from the catalogue
// entry.
agency::PageRules rules_of(const services::SourceEntry& entry) {
  return {.source_name = entry.name,
          .category = entry.category,
          .advice = entry.advice,
          .item_tags = entry.item_tags,
          .includes = entry.includes,
          .excludes = entry.excludes};
}

// An entry of kind "x" logs under "x_source", so entries that share a kind also share a logger
// name.
std::string logger_of(const services::SourceEntry& entry) {
  return entry.kind + "_source";
}

}  // namespace

FetchResult fetch_single_page_source(net::HttpClient& http, const Sites& sites,
                                     const services::SourceEntry& entry, int max_items) {
  // paths.at(0) checks the index, so an entry without a path throws here before any request is
  // made. The entry's id doubles as the key of its origin in the table of sites.
  const agency::SinglePageAgency page{.site_id = entry.id,
                                      .path = entry.paths.at(0),
                                      .log_tag = entry.log_tag,
                                      .logger_name = logger_of(entry),
                                      .rules = rules_of(entry)};
  return agency::fetch_single_page(http, sites, page, max_items);
}

FetchResult fetch_two_candidate_source(net::HttpClient& http, const Sites& sites,
                                       const services::SourceEntry& entry, int max_items) {
  // Needs at least two paths: the first choice, then the fallback. domain_site names the parent
  // site whose domain must hold the entries' hosts.
  const agency::TwoCandidateAgency pages{.site_id = entry.id,
                                         .parent_site_id = entry.domain_site,
                                         .first_path = entry.paths.at(0),
                                         .second_path = entry.paths.at(1),
                                         .logger_name = logger_of(entry),
                                         .rules = rules_of(entry)};
  return agency::fetch_two_candidates(http, sites, pages, max_items);
}

// Each adapter looks its entry up by id on every call. caa, jftc, moj, nta and ppc read one page;
// enecho and sme read two candidates.
FetchResult fetch_caa_items(net::HttpClient& http, const Sites& sites, int max_items) {
  return fetch_single_page_source(http, sites, services::catalogue_entry("caa"), max_items);
}

FetchResult fetch_jftc_items(net::HttpClient& http, const Sites& sites, int max_items) {
  return fetch_single_page_source(http, sites, services::catalogue_entry("jftc"), max_items);
}

FetchResult fetch_moj_items(net::HttpClient& http, const Sites& sites, int max_items) {
  return fetch_single_page_source(http, sites, services::catalogue_entry("moj"), max_items);
}

FetchResult fetch_nta_items(net::HttpClient& http, const Sites& sites, int max_items) {
  return fetch_single_page_source(http, sites, services::catalogue_entry("nta"), max_items);
}

FetchResult fetch_ppc_items(net::HttpClient& http, const Sites& sites, int max_items) {
  return fetch_single_page_source(http, sites, services::catalogue_entry("ppc"), max_items);
}

FetchResult fetch_enecho_items(net::HttpClient& http, const Sites& sites, int max_items) {
  return fetch_two_candidate_source(http, sites, services::catalogue_entry("enecho"), max_items);
}

FetchResult fetch_sme_items(net::HttpClient& http, const Sites& sites, int max_items) {
  return fetch_two_candidate_source(http, sites, services::catalogue_entry("sme"), max_items);
}

}  // namespace norta::sources
