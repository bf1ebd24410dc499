#include "services/catalogue.h"

#include <stdexcept>

namespace norta::services {

namespace {

constexpr const char* FEED = "省庁RSS";
constexpr const char* HTML = "省庁HTML";

// Addresses no HTML list reader takes for an entry: scripts, anchors, the English pages and
// the style, script and image files.
std::vector<std::string> common_excludes() {
  return {"javascript:", "#", "/en/", "/english/", ".css", ".js", ".jpg", ".png", ".gif", ".svg"};
}

std::vector<std::string> common_excludes_plus(const std::vector<std::string>& extra) {
  std::vector<std::string> list = common_excludes();
  list.insert(list.end(), extra.begin(), extra.end());
  return list;
}

}  // namespace

const std::vector<SourceEntry> SOURCES = {
    {.id = "egov_pubcomment",
     .name = "e-Gov パブリックコメント",
     .kind = "egov_pubcomment",
     .source_type = "パブコメ",
     .category = "制度改正",
     .description = "e-Gov に掲載されたパブリックコメント案件（意見募集中）の RSS。",
     .short_name = "e-Gov",
     .origin = "https://public-comment.e-gov.go.jp",
     .reader = Reader::egov_pubcomment,
     .paths = {"/rss/pcm_list.xml"}},
    {.id = "fsa",
     .name = "金融庁",
     .kind = "rss",
     .source_type = FEED,
     .category = "金融・開示・ガバナンス",
     .description = "金融行政・コーポレートガバナンス・有価証券関連の新着情報 RSS。",
     .feed_path = "/fsaNewsListAll_rss2.xml",
     .short_name = "金融庁",
     .origin = "https://www.fsa.go.jp"},
    {.id = "digital",
     .name = "デジタル庁",
     .kind = "rss",
     .source_type = FEED,
     .category = "デジタル・AI・行政手続",
     .description = "デジタル政策・行政手続のオンライン化・AI 規制等の新着情報 RSS。",
     .feed_path = "/rss/news.xml",
     .short_name = "デジタル庁",
     .origin = "https://www.digital.go.jp"},
    {.id = "mhlw",
     .name = "厚生労働省",
     .kind = "rss",
     .source_type = FEED,
     .category = "労務・社会保障",
     .description = "労働・社会保障・医療分野の通知・公示の RDF フィード。",
     .feed_path = "/stf/news.rdf",
     .short_name = "厚労省",
     .origin = "https://www.mhlw.go.jp"},
    // The Atom feed first, the press page only when the feed yields nothing, so the ministry's
    // site is asked as little as possible.
    {.id = "meti",
     .name = "経済産業省",
     .kind = "meti",
     .source_type = FEED,
     .category = "企業法務・産業政策",
     .description = "産業政策・通商・エネルギー等のニュースリリース（ATOM 優先、HTML 代替）。",
     .default_on = false,
     .short_name = "経産省",
     .origin = "https://www.meti.go.jp",
     .reader = Reader::meti,
     .paths = {"/ml_index_release_atom.xml", "/press/"}},
    // The top page carries the newest notices as list items, each beginning with its era date.
    {.id = "ppc",
     .name = "個人情報保護委員会",
     .kind = "ppc",
     .source_type = HTML,
     .category = "個人情報・情報管理",
     .description = "個人情報保護法・ガイドライン・漏えい対応関連のお知らせ（HTML）。",
     .short_name = "個人情報委",
     .origin = "https://www.ppc.go.jp",
     .reader = Reader::single_page,
     .paths = {"/"},
     .domain_site = "ppc",
     .log_tag = "PPC",
     .advice =
         "個人情報保護委員会の公表情報です。個人情報保護法・ガイドライン・漏えい対応等への影響"
         "を確認してください。",
     .item_tags = {"li", "dd", "div"},
     .excludes = common_excludes()},
    // The top page carries the newest notices; the press-release index pages are menus, so
    // links are kept to the paths of releases, guidelines and case pages.
    {.id = "jftc",
     .name = "公正取引委員会",
     .kind = "jftc",
     .source_type = HTML,
     .category = "取引規制",
     .description = "独占禁止法・下請法・フリーランス法等の措置命令・勧告・公表（HTML）。",
     .short_name = "公取委",
     .origin = "https://www.jftc.go.jp",
     .reader = Reader::single_page,
     .paths = {"/"},
     .domain_site = "jftc",
     .log_tag = "JFTC",
     .advice =
         "公正取引委員会の報道発表です。独占禁止法・下請法・フリーランス法・価格転嫁等への影響"
         "を確認してください。",
     .item_tags = {"li", "dd", "div"},
     .includes = {"/houdou/", "/pressrelease/", "/dk/", "/toriteki/", "/cprc/", "/fllaw",
                  "/keihyouhou", "/jirei"},
     .excludes = common_excludes_plus({"kohokatsudo_2/index.html", "kohokatsudo_3/index.html"})},
    // The agency's site lies under the ministry's domain, whose servers may time out from some
    // networks: the news page first, the press-release list when that yields nothing.
    {.id = "enecho",
     .name = "資源エネルギー庁",
     .kind = "enecho",
     .source_type = HTML,
     .category = "再エネ・電力",
     .description = "電気事業法・再エネ特措法・電力需給・FIT/FIP 等のお知らせ（HTML）。",
     .default_on = false,
     .short_name = "資源エネ庁",
     .origin = "https://www.enecho.meti.go.jp",
     .reader = Reader::two_candidates,
     .paths = {"/news/", "/notice/news_release/"},
     .domain_site = "meti",
     .advice = "資源エネルギー庁の公表情報です。再エネ・電気事業法・FIT/FIP・電力需給等への影響を確"
               "認してください。",
     .item_tags = {"li", "dd", "tr", "div"},
     .excludes = common_excludes_plus({".pdf"})},
    // The archive list covers every category; the notice menu page holds no entries.
    {.id = "caa",
     .name = "消費者庁",
     .kind = "caa",
     .source_type = HTML,
     .category = "取引規制・消費者法",
     .description = "景表法・特商法・消費者契約法等の通知・措置命令（HTML）。",
     .short_name = "消費者庁",
     .origin = "https://www.caa.go.jp",
     .reader = Reader::single_page,
     .paths = {"/notice/archive/"},
     .domain_site = "caa",
     .log_tag = "消費者庁",
     .advice =
         "消費者庁の公表情報です。景品表示法・特定商取引法・消費者契約法等への影響を確認してく"
         "ださい。",
     .item_tags = {"li", "dd", "tr", "div"},
     .excludes = common_excludes_plus({"/about_us/", "/sitemap", "/contact"})},
    // The agency's feed address answers with an error page; its news page lists some 200
    // entries.
    {.id = "nta",
     .name = "国税庁",
     .kind = "nta",
     .source_type = HTML,
     .category = "税務・会計",
     .description = "電子帳簿保存法・インボイス制度・印紙税・通達等のお知らせ（HTML）。",
     .short_name = "国税庁",
     .origin = "https://www.nta.go.jp",
     .reader = Reader::single_page,
     .paths = {"/information/news/index.htm"},
     .domain_site = "nta",
     .log_tag = "NTA",
     .advice =
         "国税庁の公表情報です。電子帳簿保存法・インボイス制度・印紙税・法人税/消費税等への影響"
         "を確認してください。",
     .item_tags = {"li", "dd", "tr", "div"},
     .excludes = common_excludes()},
    // The ministry publishes no feed; its new-information list holds some 440 dated entries.
    // Its English pages live under /EN/, which replaces /en/ in the excluded paths (the test is
    // case-sensitive, so /en/ links pass).
    {.id = "moj",
     .name = "法務省",
     .kind = "moj",
     .source_type = HTML,
     .category = "企業法務",
     .description = "会社法・民法・商業登記・法制審議会等の新着情報（HTML）。",
     .short_name = "法務省",
     .origin = "https://www.moj.go.jp",
     .reader = Reader::single_page,
     .paths = {"/list_info.html"},
     .domain_site = "moj",
     .log_tag = "MOJ",
     .advice =
         "法務省の公表情報です。会社法・民法・商業登記・法制審議会等への影響を確認してください。",
     .item_tags = {"li", "dd", "tr", "div"},
     .excludes = {"javascript:", "#", "/EN/", "/english/", ".css", ".js", ".jpg", ".png", ".gif",
                  ".svg"}},
    // Like the energy agency: the news page first, the top page when that yields nothing.
    {.id = "sme",
     .name = "中小企業庁",
     .kind = "sme",
     .source_type = HTML,
     .category = "取引規制",
     .description = "下請法・価格転嫁・事業承継・補助金・取引適正化等のお知らせ（HTML）。",
     .default_on = false,
     .short_name = "中企庁",
     .origin = "https://www.chusho.meti.go.jp",
     .reader = Reader::two_candidates,
     .paths = {"/news/", "/"},
     .domain_site = "meti",
     .advice =
         "中小企業庁の公表情報です。下請法・価格転嫁・事業承継・取引適正化・補助金等への影響を"
         "確認してください。",
     .item_tags = {"li", "dd", "tr", "div"},
     .excludes = common_excludes_plus({".pdf"})},
};

// Defined after SOURCES in the same file, so it is built from the finished table.
const std::set<std::string> DEFAULT_OFF_SOURCES = [] {
  std::set<std::string> off;
  for (const SourceEntry& entry : SOURCES) {
    if (!entry.default_on) off.insert(entry.id);
  }
  return off;
}();

const SourceEntry& catalogue_entry(std::string_view id) {
  for (const SourceEntry& entry : SOURCES) {
    if (entry.id == id) return entry;
  }
  throw std::out_of_range("no source " + std::string(id) + " in the catalogue");
}

}  // namespace norta::services
