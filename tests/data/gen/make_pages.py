#!/usr/bin/env python3
"""Writes the large list-page fixtures and the same notice page in three encodings.

Run from anywhere: python3 tests/data/gen/make_pages.py. The output is committed, so the
tests need no Python; rerun this after changing it.
"""
import pathlib

OUT = pathlib.Path(__file__).resolve().parent.parent

SUBJECTS = ["会社法", "民法（債権関係）", "商業登記規則", "不動産登記法", "戸籍法", "国際私法",
            "民事執行法", "電子公告制度", "法制審議会", "成年後見制度", "外国人技能実習制度"]
ACTIONS = ["の一部を改正する省令案に関する意見募集について", "の見直しに関する中間試案の公表",
           "に関する部会資料を掲載しました", "の施行日について", "に関するよくある質問を更新しました",
           "の運用状況に関する報告書を公表しました"]


def era(year):
    return f"令和{year - 2018}年" if year >= 2019 else f"平成{year - 1988}年"


def moj_page():
    """The Justice Ministry's new-information list: some 440 dated entries, newest first."""
    rows = []
    n = 0
    for year in (2026, 2025, 2024, 2023):
        for month in range(12, 0, -1):
            if year == 2026 and month > 5:
                continue
            for day in (28, 26, 24, 22, 19, 17, 14, 12, 9, 7, 3, 1):
                if len(rows) >= 440:
                    break
                n += 1
                title = SUBJECTS[n % len(SUBJECTS)] + ACTIONS[n % len(ACTIONS)]
                if n % 97 == 5:
                    href = f"/EN/content/00{n:04d}.html"  # English pages under /EN/
                elif n % 89 == 7:
                    href = f"/en/content/00{n:04d}.html"  # a lower-case /en/ address
                elif n % 53 == 11:
                    href = f"https://www.e-gov.go.jp/news/{year}{month:02d}{day:02d}.html"
                else:
                    href = f"/MINJI/minji{n % 9:02d}_{n:05d}.html"
                date = f"{era(year)}{month}月{day}日" if n % 4 else f"{year}年{month}月{day}日"
                rows.append(f'        <li><span class="date">{date}</span>'
                            f'<a href="{href}">{title}</a></li>')
    body = "\n".join(rows)
    return f"""<!DOCTYPE html>
<html lang="ja">
<head>
<meta charset="UTF-8">
<title>新着情報一覧 | 法務省</title>
<link rel="stylesheet" href="/css/common.css">
<script src="/js/common.js"></script>
</head>
<body>
<div id="header"><a href="/"><img src="/img/logo.png" alt="法務省"></a>
  <ul class="gnav">
    <li><a href="/hisho/saiyo/index.html">採用情報</a></li>
    <li><a href="/EN/index.html">English</a></li>
    <li><a href="/sitemap.html">サイトマップ</a></li>
  </ul>
</div>
<div id="contents">
  <h1>新着情報一覧</h1>
  <div class="newsList">
    <ul>
{body}
    </ul>
  </div>
</div>
<div id="footer"><p>〒100-8977 東京都千代田区霞が関1-1-1 電話 03-3580-4111（代表）</p>
<p>Copyright © Ministry of Justice. All Rights Reserved.</p></div>
</body>
</html>
"""


NTA_TITLES = ["電子帳簿保存法一問一答（Q&A）を更新しました", "インボイス制度に関するお知らせ",
              "法人税基本通達等の一部改正について（法令解釈通達）", "印紙税の手引を掲載しました",
              "消費税の仕入税額控除に関する情報", "確定申告特集ページを公開しました",
              "国税庁レポートを公表しました", "源泉所得税の改正のあらまし"]


def nta_page():
    """The Tax Agency's news page: some 200 rows in tables under era-year headings."""
    sections = []
    n = 0
    for year in (2026, 2025, 2024):
        rows = []
        for month in range(12, 0, -1):
            if year == 2026 and month > 5:
                continue
            for day in (25, 18, 11, 4, 1, 27, 20, 13):
                if n >= 200 or (year == 2026 and len(rows) >= 60):
                    break
                n += 1
                title = NTA_TITLES[n % len(NTA_TITLES)]
                href = f"/information/release/kokuzeicho/{year}/{n:03d}/index.htm"
                rows.append(f'<tr><th scope="row">{era(year)}{month}月{day}日</th>'
                            f'<td><a href="{href}">{title}</a></td></tr>')
        sections.append(f'<h2 class="year">{era(year)}</h2>\n'
                        f'<table class="news">\n<tbody>\n' + "\n".join(rows) +
                        '\n</tbody>\n</table>')
    body = "\n".join(sections)
    return f"""<!DOCTYPE html>
<html lang="ja">
<head>
<meta charset="UTF-8">
<title>新着情報 | 国税庁</title>
</head>
<body>
<div id="bread"><a href="/">ホーム</a> &gt; 新着情報</div>
<div id="main">
<h1>新着情報</h1>
{body}
</div>
<div id="footer"><a href="/english/index.htm">English</a> 〒100-8978 東京都千代田区霞が関3-1-1</div>
</body>
</html>
"""


NOTICE_TITLES = ["景品表示法に基づく措置命令について", "特定商取引法違反の事業者に対する業務停止命令",
                 "消費者契約法の逐条解説を更新しました", "食品表示基準の一部改正について",
                 "消費者安全法の重大事故等に関する公表", "公益通報者保護法に関するＱ＆Ａを掲載しました"]


def notice_page(declared):
    """A short agency notice list; the same page is written in three encodings."""
    rows = []
    for i in range(12):
        day = 20 - i
        rows.append(f'<li><span class="date">令和８年５月{day}日</span>'
                    f'<a href="/notice/entry/04{5200 + i}/">{NOTICE_TITLES[i % 6]}（第{i + 1}報）</a></li>')
    meta = f'<meta http-equiv="Content-Type" content="text/html; charset={declared}">'
    return f"""<!DOCTYPE html>
<html lang="ja">
<head>
{meta}
<title>新着情報 | 消費者庁</title>
</head>
<body>
<h1>新着情報一覧</h1>
<p>消費者庁から事業者・消費者の皆様へのお知らせです。別添（１）から（３）の資料もあわせてご確認ください。</p>
<ul class="news">
{chr(10).join(rows)}
</ul>
</body>
</html>
"""


def main():
    (OUT / "moj_list_info.html").write_text(moj_page(), encoding="utf-8")
    (OUT / "nta_news_index.htm").write_text(nta_page(), encoding="utf-8")
    (OUT / "notice_shift_jis.html").write_bytes(notice_page("Shift_JIS").encode("cp932"))
    (OUT / "notice_euc_jp.html").write_bytes(notice_page("EUC-JP").encode("euc_jp"))
    (OUT / "notice_utf8.html").write_bytes(notice_page("UTF-8").encode("utf-8"))


if __name__ == "__main__":
    main()
