#!/bin/sh
# install_test.sh -- cmake --install into a fresh prefix gives a game that starts from its
# launcher in any working directory, with its music, and what a desktop shows of it.
# Usage: install_test.sh <build dir>   (needs DISPLAY, xdotool)
set -eu
build=$1
. "$build/layout.sh"
. "$(dirname "$0")/game_watch.sh"
prefix=$(mktemp -d)
home=$(mktemp -d)
trap 'rm -rf "$prefix" "$home"' EXIT
fail() { echo "install_test: $*" >&2; exit 1; }
# The game may have ended already: kill's failure must not end the script before its reason.
stop_game() { kill "$game" 2>/dev/null || true; }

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
# The synthesiser found its instruments when the title music reaches the file.
find_game_window "$game" 30 || { stop_game; fail "$watch_failure: $(cat "$home/stderr")"; }
music_reaches "$home/out.wav" "$game" 30 || { stop_game; fail "$watch_failure: $(cat "$home/stderr")"; }
end_by_exit_zone "$window" "$game" || { stop_game; fail "$watch_failure"; }
[ "$status" -eq 0 ] || fail "the game ended with status $status"
[ ! -s "$home/stderr" ] || fail "the game warned: $(cat "$home/stderr")"
echo "install_test: passed"
