#!/usr/bin/env bash
# cpack -G DEB: a package of exactly the installed files, under /usr, that names
# the libraries the programs need.
set -euo pipefail
build=$1
here=$(cd "$(dirname "$0")" && pwd)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
fail() { echo "debian package: $*" >&2; exit 1; }

(cd "$out" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$out" >/dev/null)
debs=("$out"/shadink_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "no single shadink_*.deb in $(ls "$out")"
deb=${debs[0]}
[ "$(basename "$deb")" = "shadink_$(dpkg-deb -f "$deb" Version)_$(dpkg --print-architecture).deb" ] ||
    fail "$(basename "$deb") is not named as apt install ./shadink_*.deb expects"

actual=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./||' | LC_ALL=C sort)
expected=$(LC_ALL=C sort "$here/installed_files.txt")
[ "$actual" = "$expected" ] || fail "contents differ:
$(diff <(echo "$expected") <(echo "$actual") || true)"

[ "$(dpkg-deb -f "$deb" Package)" = shadink ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Architecture)" = "$(dpkg --print-architecture)" ] || fail "architecture"
[ "$(dpkg-deb -f "$deb" Section)" = graphics ] || fail "section"
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libstdc++6 libsdl2-2.0-0 libpng16-16 libevdev2 libx11-6 libxi6 \
               'libavcodec[0-9]*' 'libavformat[0-9]*'; do
    grep -q "\(^\|, \)$library\( \|,\|$\)" <<<"$depends" || fail "Depends lacks $library: $depends"
done
description=$(dpkg-deb -f "$deb" Description)
[ "${description%%$'\n'*}" = "pressure-sensitive grayscale painting with a pen tablet" ] ||
    fail "description: $description"
[ "$(wc -l <<<"$description")" -gt 1 ] || fail "no long description"

# Debian's own checker finds nothing to say beyond notes: no error, no warning.
command -v lintian >/dev/null || fail "lintian is not installed (scripts/setup)"
report=$(lintian --fail-on error,warning "$deb" 2>&1) || fail "lintian: $report"
if grep -q '^[EW]: ' <<<"$report"; then fail "lintian: $report"; fi
