#!/usr/bin/env bash
# cmake --install into a DESTDIR: every file where Linux looks for it and nothing
# else, programs that run from there, a desktop entry that validates and names
# what is installed, manual pages that render cleanly and hold every option.
set -euo pipefail
build=$1
here=$(cd "$(dirname "$0")" && pwd)
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
fail() { echo "install tree: $*" >&2; exit 1; }

DESTDIR="$root" cmake --install "$build" --prefix /usr >/dev/null
actual=$(cd "$root" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort)
expected=$(LC_ALL=C sort "$here/installed_files.txt")
[ "$actual" = "$expected" ] || fail "files differ:
$(diff <(echo "$expected") <(echo "$actual") || true)"

for program in shadink shadink-vram; do
    [ -x "$root/usr/bin/$program" ] || fail "$program is not executable"
    file -b "$root/usr/bin/$program" | grep -q ', stripped' || fail "$program is not stripped"
    help=$("$root/usr/bin/$program" --help) || fail "$program --help fails"
    grep -q "^Usage: $program " <<<"$help" || fail "$program --help: $help"
done

entry=$root/usr/share/applications/shadink.desktop
desktop-file-validate "$entry" || fail "desktop-file-validate refuses the entry"
exec_line=$(sed -n 's/^Exec=//p' "$entry")
[ -x "$root/usr/bin/${exec_line%% *}" ] || fail "Exec=$exec_line is not an installed program"
icon=$(sed -n 's/^Icon=//p' "$entry")
[ -f "$root/usr/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "Icon=$icon is not installed"

for page in shadink shadink-vram; do
    file=$root/usr/share/man/man1/$page.1.gz
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$file" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "$page.1 renders with warnings: $warnings"
    # The source, with roff's escaped hyphens and font changes taken out: what
    # the page says, unbroken by line filling.
    text=$(gzip -dc "$file" | sed -e 's/\\-/-/g' -e 's/\\f[BIRP]//g')
    for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" FILES ENVIRONMENT; do
        grep -qx "\.SH \"\?$section\"\?" <<<"$text" || fail "$page.1 has no $section section"
    done
    # Each option and program argument the program's own help names.
    for word in $("$root/usr/bin/$page" --help | grep -o -- '--[a-z][a-z-]*\|/[A-Z][A-Z]*' |
                  LC_ALL=C sort -u); do
        grep -q -- "$word" <<<"$text" || fail "$page.1 does not describe $word"
    done
done
