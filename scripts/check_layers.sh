#!/usr/bin/env bash
# Holds the shape of src/: no file includes from a layer above its own, no source file grows
# past MAX_LINES (generated tables excepted), and only the start-up style installer looks up the
# application object. Layers, lowest first (one line, same rank):
#   text net resources | log xml | db | services | gui tools | app
# A file may include its own layer and any lower rank.
set -euo pipefail
cd "$(dirname "$0")/.."
MAX_LINES=${MAX_LINES:-450}
GENERATED=(src/core/text/html_entity_table.cpp)
APP_LOOKUP_ALLOWED=src/gui/style.cpp

declare -A RANK=([text]=0 [net]=0 [resources]=0 [log]=1 [xml]=1 [db]=2 [services]=3
                 [gui]=4 [tools]=4 [app]=5)
layer_of_file() {  # src/core/db/x.cpp -> db; src/gui/x.cpp -> gui
  local rest=${1#src/}
  if [[ $rest == core/* ]]; then rest=${rest#core/}; fi
  echo "${rest%%/*}"
}

failures=()
mapfile -t files < <(git ls-files -- 'src/*.cpp' 'src/*.h')
for file in "${files[@]}"; do
  own=$(layer_of_file "$file")
  [[ -n "${RANK[$own]:-}" ]] || { failures+=("$file: not in a known layer ($own)"); continue; }
  while IFS= read -r target; do
    if [[ $target == */* ]]; then
      layer=${target%%/*}
    elif [[ -e "$(dirname "$file")/$target" ]]; then
      layer=$own
    else  # a bare name from another folder: find its owner
      owner=$(git ls-files -- "src/*/$target" "src/core/*/$target" | head -n 1)
      [[ -n "$owner" ]] || continue
      layer=$(layer_of_file "$owner")
    fi
    [[ -n "${RANK[$layer]:-}" ]] || continue
    if [[ $layer != "$own" ]] && ((RANK[$layer] >= RANK[$own])); then
      failures+=("$file ($own) includes \"$target\" ($layer)")
    fi
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")

  if ! printf '%s\n' "${GENERATED[@]}" | grep -qx "$file"; then
    lines=$(wc -l <"$file")
    ((lines <= MAX_LINES)) || failures+=("$file: $lines lines (at most $MAX_LINES)")
  fi
  if [[ $file != "$APP_LOOKUP_ALLOWED" ]] &&
      grep -nE '\bqApp\b|Q(Core|Gui)?Application::instance\(' "$file" >/dev/null; then
    failures+=("$file looks up the application object")
  fi
done

if ((${#failures[@]})); then
  printf '  %s\n' "${failures[@]}" >&2
  echo "check_layers: the files above break the layering, the size rule or the start-up rule" >&2
  exit 1
fi
echo "check_layers: ${#files[@]} files keep their layers"
