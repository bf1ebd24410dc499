#!/usr/bin/env python3
"""Writes small seeds of the page shapes that once cost a list reader quadratic time.

    hostile_seeds.py html|egov CORPUS_DIR

html seeds start with the byte the HTML target reads as its charset choice.
"""
import pathlib
import sys


def html_seeds():
    undated = "".join(
        f'<li><a href="/x#/press/2026/05/2026051{i % 10}/a.html">項目のタイトル{i}</a></li>'
        for i in range(60))
    return {
        "deep_div": "<div>" * 450 + "2026年5月1日 <a href='/a'>本文の見出し</a>",
        "deep_li": "<ul>" + "<li>" * 450 + "2026/05/01 <a href='/a'>x</a>",
        "just_under_bound": "<div>" * 190 + "<li>2026/05/01 <a href='/a'>見出しです</a></li>",
        "reopened_formatting": "".join(f"<p><b id={i}>x</p>" for i in range(300)),
        "nested_bold": "<b>" * 500 + "令和8年5月1日<a href=/b>記事</a>",
        "undated_press_links": "<ul>" + undated + "</ul>",
        "repeated_date_markers": "<li>" + "令和8年" * 400 + "<a href=/c>見出し</a></li>",
        "svg_self_closing": "<svg>" + "<path d='M0'/>" * 400 + "</svg><li>2026/05/01 <a href=/d>見出しです</a></li>",
    }


def egov_seeds():
    return {
        "contact_without_colon": "問合せ先" * 600,
        "contact_late_colon": "問合せ先" * 300 + "：消費者庁　取引対策課",
        "repeated_field_markers": "受付締切日時" * 200 + "カテゴリー" * 200 + "案の公示日：" + " " * 500,
    }


def main():
    kind, corpus = sys.argv[1], pathlib.Path(sys.argv[2])
    corpus.mkdir(parents=True, exist_ok=True)
    seeds = html_seeds() if kind == "html" else egov_seeds()
    for name, text in seeds.items():
        data = text.encode("utf-8")
        if kind == "html":
            data = b"\x00" + data
        (corpus / f"seed_hostile_{name}").write_bytes(data)


if __name__ == "__main__":
    main()
