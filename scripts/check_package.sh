#!/usr/bin/env bash
# Builds the Debian package from a configured and built tree, unpacks it into a temporary
# folder and starts the program from there, offscreen, as an unprivileged user with a fresh
# home: it must start, keep its store and log in the per-user folder, and quit by itself.
# Usage: scripts/check_package.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:?usage: check_package.sh BUILD_DIR}" && pwd)

fail() { echo "package check: $*" >&2; exit 1; }

work=$(mktemp -d)
trap 'chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT
chmod 755 "$work"

(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) \
  || { cat "$work/cpack.log" >&2; fail "cpack failed"; }
deb=$(ls "$work"/out/*.deb 2>/dev/null | head -n 1)
[[ -n "$deb" ]] || fail "cpack made no .deb"

# The control data: the Japanese translations of Qt's dialogs come with the package.
depends=$(dpkg-deb -f "$deb" Depends)
[[ "$depends" == *qt6-translations-l10n* ]] || fail "Depends lacks qt6-translations-l10n: $depends"

root="$work/root"
dpkg-deb -x "$deb" "$root"
for f in usr/bin/norta \
         usr/share/quorvix-norta/data/initial_keywords.json \
         usr/share/doc/quorvix-norta/DISCLAIMER.txt \
         usr/share/doc/quorvix-norta/NOTICE.txt \
         usr/share/doc/quorvix-norta/PRIVACY.txt \
         usr/share/applications/quorvix-norta.desktop \
         usr/share/icons/hicolor/48x48/apps/quorvix-norta.png \
         usr/share/icons/hicolor/256x256/apps/quorvix-norta.png \
         usr/share/icons/hicolor/scalable/apps/quorvix-norta.svg; do
  [[ -e "$root/$f" ]] || fail "the package lacks /$f"
done
desktop="$root/usr/share/applications/quorvix-norta.desktop"
grep -qx 'Name=Quorvix ノルタ' "$desktop" || fail "the desktop entry has no Japanese name"
grep -q '^Comment=官公庁' "$desktop" || fail "the desktop entry has no Japanese comment"
grep -qx 'Exec=norta' "$desktop" || fail "the desktop entry does not start norta"
[[ "$(head -c 4 "$root/usr/share/icons/hicolor/48x48/apps/quorvix-norta.png" | tail -c 3)" == PNG ]] \
  || fail "the 48 px icon is not a PNG"

# The installed tree is read-only, as under /usr; the program must not need to write there.
chmod -R a-w "$root"
home="$work/home"
mkdir -p "$home"
as_user=()
user=$(id -un)
if [[ $(id -u) -eq 0 ]]; then
  chown nobody "$home"
  as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)
  user=nobody
fi
set +e
env -i PATH=/usr/bin:/bin HOME="$home" LANG=C.UTF-8 QT_QPA_PLATFORM=offscreen \
    NORTA_EXIT_AFTER_START=1 \
    timeout 60 "${as_user[@]}" "$root/usr/bin/norta" >"$work/run.log" 2>&1
status=$?
set -e
[[ $status -eq 0 ]] || { cat "$work/run.log" >&2; fail "the program exited with $status"; }

user_dir="$home/.local/share/Quorvix/QuorvixNorta"
[[ -s "$user_dir/data/norta.db" ]] || fail "no store in the per-user folder"
[[ -e "$user_dir/logs/app.log" ]] || fail "no log in the per-user folder"
[[ ! -e "$root/usr/bin/data" && ! -e "$root/usr/bin/logs" ]] \
  || fail "the program wrote beside its executable"
if [[ $(id -u) -eq 0 ]]; then
  [[ $(stat -c %U "$user_dir/data/norta.db") == nobody ]] || fail "the store is not the user's"
fi
echo "package check: $(basename "$deb") unpacks, starts as $user and keeps its store in the user's folder"
