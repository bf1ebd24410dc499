// TEST-LOCAL COPY of the source table, for as long as the collection pipeline's fetcher.cpp is
// not part of this branch: the dialogs link against these constants. Remove this file once
// fetcher.cpp defines them (the link then reports duplicate symbols).
#include "services/fetcher.h"

namespace norta::services {

const std::vector<SourceEntry> SOURCES = {
    {"egov_pubcomment", "e-Gov パブリックコメント", "egov_pubcomment", "パブコメ", "制度改正",
     "e-Gov に掲載されたパブリックコメント案件（意見募集中）の RSS。", "", 30, true},
    {"fsa", "金融庁", "rss", "省庁RSS", "金融・開示・ガバナンス",
     "金融行政・コーポレートガバナンス・有価証券関連の新着情報 RSS。", "/fsaNewsListAll_rss2.xml",
     30, true},
    {"digital", "デジタル庁", "rss", "省庁RSS", "デジタル・AI・行政手続",
     "デジタル政策・行政手続のオンライン化・AI 規制等の新着情報 RSS。", "/rss/news.xml", 30, true},
    {"mhlw", "厚生労働省", "rss", "省庁RSS", "労務・社会保障",
     "労働・社会保障・医療分野の通知・公示の RDF フィード。", "/stf/news.rdf", 30, true},
    {"meti", "経済産業省", "meti", "省庁RSS", "企業法務・産業政策",
     "産業政策・通商・エネルギー等のニュースリリース（ATOM 優先、HTML 代替）。", "", 30, true},
    {"ppc", "個人情報保護委員会", "ppc", "省庁HTML", "個人情報・情報管理",
     "個人情報保護法・ガイドライン・漏えい対応関連のお知らせ（HTML）。", "", 30, true},
    {"jftc", "公正取引委員会", "jftc", "省庁HTML", "取引規制",
     "独占禁止法・下請法・フリーランス法等の措置命令・勧告・公表（HTML）。", "", 30, true},
    {"enecho", "資源エネルギー庁", "enecho", "省庁HTML", "再エネ・電力",
     "電気事業法・再エネ特措法・電力需給・FIT/FIP 等のお知らせ（HTML）。", "", 30, true},
    {"caa", "消費者庁", "caa", "省庁HTML", "取引規制・消費者法",
     "景表法・特商法・消費者契約法等の通知・措置命令（HTML）。", "", 30, true},
    {"nta", "国税庁", "nta", "省庁HTML", "税務・会計",
     "電子帳簿保存法・インボイス制度・印紙税・通達等のお知らせ（HTML）。", "", 30, true},
    {"moj", "法務省", "moj", "省庁HTML", "企業法務",
     "会社法・民法・商業登記・法制審議会等の新着情報（HTML）。", "", 30, true},
    {"sme", "中小企業庁", "sme", "省庁HTML", "取引規制",
     "下請法・価格転嫁・事業承継・補助金・取引適正化等のお知らせ（HTML）。", "", 30, true},
};

const std::map<std::string, int> FETCH_LIMIT_MAP = {{"small", 10}, {"standard", 30}, {"large", 50}};

const std::set<std::string> DEFAULT_OFF_SOURCES = {"meti", "enecho", "sme"};

}  // namespace norta::services
