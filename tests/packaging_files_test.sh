#!/bin/sh
# packaging_files_test.sh -- what a desktop shows of the installed game passes the checkers that
# desktops and software centres use: the desktop entry, the AppStream metadata with the entry it
# launches, and the icon that the entry names, at every size.
# Usage: packaging_files_test.sh <build dir>   (needs desktop-file-utils, appstream)
set -eu
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "packaging_files_test: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix/usr" >/dev/null
desktop="$prefix/usr/share/applications/brikovane.desktop"
out=$(desktop-file-validate "$desktop" 2>&1) && [ -z "$out" ] || fail "desktop-file-validate: $out"
# The game has no public homepage yet: AppStream 1.0 warns of the missing url, and that warning
# alone is let pass (the package overrides it too). Any other warning or error fails.
if ! out=$(appstreamcli validate-tree --no-net --pedantic "$prefix" 2>&1); then
    others=$(printf '%s\n' "$out" | grep -E '^ *[EW]:' | grep -v ': url-homepage-missing$') || true
    [ -z "$others" ] && printf '%s\n' "$out" | grep -q '^ *W: .*: url-homepage-missing$' ||
        fail "appstreamcli validate-tree: $out"
fi
icon=$(sed -n 's/^Icon=//p' "$desktop")
for size in 16 32 48 64 128 256; do
    [ -f "$prefix/usr/share/icons/hicolor/${size}x${size}/apps/$icon.png" ] || fail "no ${size}x${size} icon called $icon"
done
exec=$(sed -n 's/^Exec=//p' "$desktop")
[ -x "$prefix/usr/bin/$exec" ] || fail "Exec=$exec is not the installed launcher"
echo "packaging_files_test: passed"
