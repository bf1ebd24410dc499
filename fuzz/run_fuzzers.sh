#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in their own folder and runs each for SECONDS.
#   fuzz/run_fuzzers.sh SECONDS [TARGET...]
# Corpora grow in <build>/corpus/<target> (seeded from tests/data); crashes land in
# <build>/findings/<target>, the full output in <build>/logs/<target>.log. Set
# NORTA_FUZZ_BUILD to choose the folder, JOBS for the build.
set -euo pipefail

if [[ $# -lt 1 || ! "$1" =~ ^[0-9]+$ ]]; then
  echo "usage: $0 SECONDS [TARGET...]" >&2
  exit 2
fi
seconds=$1
shift
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${NORTA_FUZZ_BUILD:-$root/build-fuzz}
targets=("$@")
if [[ ${#targets[@]} -eq 0 ]]; then
  targets=(fuzz_feed_reader fuzz_egov_description fuzz_clean_text fuzz_html_extract
           fuzz_normalize_date)
fi

CC=${CC:-clang} CXX=${CXX:-clang++} cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNORTA_BUILD_FUZZ=ON -DNORTA_BUILD_GUI=OFF \
  -DNORTA_BUILD_TESTS=OFF -DNORTA_BUILD_BENCH=OFF >/dev/null
ninja -C "$build" -j "${JOBS:-2}" "${targets[@]}"

for target in "${targets[@]}"; do
  corpus=$build/corpus/$target
  findings=$build/findings/$target
  mkdir -p "$corpus" "$findings" "$build/logs"
  extra=()
  case $target in
    fuzz_feed_reader)
      cp -n "$root"/tests/data/*.xml "$root"/tests/data/*.xhtml "$corpus"/ 2>/dev/null || true
      extra=(-dict="$root/fuzz/xml.dict" -max_len=65536)
      ;;
    fuzz_egov_description)
      # Seeds: the descriptions of the e-Gov fixtures, one per file.
      python3 - "$root/tests/data" "$corpus" <<'PY'
import sys, pathlib, xml.etree.ElementTree as ET
src, dst = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
n = 0
for f in sorted(src.glob("egov_*.xml")):
    for d in ET.parse(f).getroot().iter("{http://purl.org/rss/1.0/}description"):
        if d.text:
            n += 1
            (dst / f"seed_{f.stem}_{n}").write_text(d.text, encoding="utf-8")
PY
      python3 "$root/fuzz/hostile_seeds.py" egov "$corpus"
      extra=(-dict="$root/fuzz/xml.dict" -max_len=4096)
      ;;
    fuzz_html_extract)
      # Seeds: the list-page fixtures, each behind a byte that picks the declared charset.
      for f in "$root"/tests/data/*.html "$root"/tests/data/*.htm; do
        { printf '\x00'; cat "$f"; } >"$corpus/seed_$(basename "$f")"
      done
      # The shapes that once cost quadratic time: deep nesting, repeated markers, undated links.
      python3 "$root/fuzz/hostile_seeds.py" html "$corpus"
      # Whole pages parse slowly under the sanitizers; mutating their first 8 KB keeps the
      # fuzzer fast enough to explore.
      extra=(-max_len=8192)
      ;;
    fuzz_normalize_date)
      printf '%s' '令和８年５月２０日' >"$corpus/seed_reiwa"
      printf '%s' '平成31年4月30日 2026/05/01' >"$corpus/seed_heisei"
      printf '%s' '（2026年13月1日）【2025.1-9】 ../a b.html#x' >"$corpus/seed_mixed"
      extra=(-max_len=4096)
      ;;
    fuzz_clean_text)
      printf '%s' '&lt;p&gt;改正案の&amp;概要&lt;/p&gt;<br/>&notit; &#x3042;&#128;' >"$corpus/seed_entities"
      extra=(-max_len=4096)
      ;;
  esac
  echo "== $target for ${seconds}s"
  "$build/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$findings/" -print_final_stats=1 "${extra[@]}" "$corpus" \
    >"$build/logs/$target.log" 2>&1 || true
  grep -E '^(#[0-9]+ +DONE|stat::number_of_executed_units|stat::peak_rss|==[0-9]+==ERROR|SUMMARY|invariant failed|artifact_prefix)' \
    "$build/logs/$target.log" || true
  echo "   corpus: $(ls "$corpus" | wc -l) inputs; findings: $(ls "$findings" | wc -l)"
done
