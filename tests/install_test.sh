#!/bin/sh
# install_test.sh -- cmake --install into a fresh prefix gives a game that starts from its
# launcher in any working directory, with its music, and what a desktop shows of it.
# Usage: install_test.sh <build dir>   (needs DISPLAY, xdotool)
set -eu
build=$1
. "$(dirname "$0")/exit_zone.sh"
prefix=$(mktemp -d)
home=$(mktemp -d)
trap 'rm -rf "$prefix" "$home"' EXIT
fail() { echo "install_test: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null
for file in bin/brikovane lib/brikovane/brikovane lib/brikovane/zumbla.dat lib/brikovane/patches.dat \
            share/applications/brikovane.desktop share/metainfo/io.brikovane.brikovane.metainfo.xml \
            share/man/man6/brikovane.6 share/icons/hicolor/16x16/apps/brikovane.png \
            share/icons/hicolor/256x256/apps/brikovane.png; do
    [ -f "$prefix/$file" ] || fail "$file is not installed"
done
[ -x "$prefix/bin/brikovane" ] || fail "the launcher is not executable"
grep -q '^Exec=brikovane$' "$prefix/share/applications/brikovane.desktop" || fail "the desktop entry does not start the launcher"

# Started from elsewhere, through a symbolic link as a packager's bin folder might hold it,
# the game finds its data, shows its window and ends with status 0 on Exit.
# Sound goes to a file, so that a missing instrument set shows as the "no music" warning.
ln -s "$prefix/bin/brikovane" "$home/brikovane-link"
cp "$(dirname "$0")/sound_to_file.asoundrc" "$home/.asoundrc"
cd /
HOME="$home" "$home/brikovane-link" 2>"$home/stderr" &
game=$!
window=""
tries=0
while [ -z "$window" ]; do
    kill -0 "$game" 2>/dev/null || fail "the game ended at start: $(cat "$home/stderr")"
    tries=$((tries + 1))
    [ "$tries" -lt 300 ] || { kill "$game"; fail "no window appeared"; }
    window=$(xdotool search --pid "$game" --name "$WINDOW_TITLE_PATTERN" 2>/dev/null | head -n 1) || true
    sleep 0.1
done
# The synthesiser found its instruments when the title music reaches the file: a sample other
# than silence after the 44-byte WAV header.
tries=0
until [ -f "$home/out.wav" ] && [ "$(tail -c +45 "$home/out.wav" | tr -d '\000' | head -c 1 | wc -c)" -eq 1 ]; do
    tries=$((tries + 1))
    [ "$tries" -lt 300 ] || { kill "$game"; fail "the title music is silent: $(cat "$home/stderr")"; }
    sleep 0.1
done
end_by_exit_zone "$window" "$game" || { kill "$game"; fail "the Exit zone did not end the game"; }
[ "$status" -eq 0 ] || fail "the game ended with status $status"
[ ! -s "$home/stderr" ] || fail "the game warned: $(cat "$home/stderr")"
echo "install_test: passed"
