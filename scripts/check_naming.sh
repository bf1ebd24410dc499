#!/usr/bin/env bash
# Fails when a name in src/ breaks the project's naming conventions (.clang-tidy: types in
# CapitalWords, functions and variables in snake_case, private members with a trailing
# underscore, constants in CAPITALS). Needs a configured build folder for its compile commands.
# Usage: scripts/check_naming.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?usage: check_naming.sh BUILD_DIR}
CLANG_TIDY=${CLANG_TIDY:-clang-tidy}
command -v "$CLANG_TIDY" >/dev/null || { echo "check_naming: $CLANG_TIDY not found" >&2; exit 1; }
[[ -f "$build/compile_commands.json" ]] || { echo "check_naming: no compile commands in $build" >&2; exit 1; }

started=$SECONDS
report=$(mktemp)
trap 'rm -f "$report"' EXIT
# GCC's own warning flags in the compile commands mean nothing to clang, and compiler warnings
# are the compilers' business (GCC's, with warnings as errors): the gate reads names only.
if ! git ls-files -z -- 'src/*.cpp' |
    xargs -0 -n 4 -P "$(nproc)" "$CLANG_TIDY" -p "$build" --quiet \
      --extra-arg=-Wno-unknown-warning-option --extra-arg=-w >"$report" 2>&1; then
  grep -E '(warning|error): .*\[readability-identifier-naming' "$report" | sort -u >&2 || cat "$report" >&2
  echo "check_naming: the names above break .clang-tidy's conventions" >&2
  exit 1
fi
echo "check_naming: src/ follows the naming conventions ($((SECONDS - started)) s)"
