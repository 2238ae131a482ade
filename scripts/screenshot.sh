#!/bin/sh
# screenshot.sh -- a picture of a game in play for the README: starts the built game on a
# private virtual display, clicks Play, steers a few pieces to the floor and captures the window
# as a small PNG.
# Usage: scripts/screenshot.sh [build dir] [output]   (defaults: build, docs/screenshot.png)
# Needs the build's tests/title_probe and layout.sh (./test.sh builds both), Xvfb, xdotool and ImageMagick.
set -eu
cd "$(dirname "$0")/.."
build=$(cd "${1:-build}" && pwd)
out=${2:-docs/screenshot.png}
for tool in Xvfb xdotool import convert; do
    command -v "$tool" >/dev/null || { echo "screenshot: $tool is missing (packages xvfb, xdotool, imagemagick)" >&2; exit 1; }
done
. scripts/xvfb.sh
. "$build/layout.sh"
. tests/game_watch.sh
home=$(mktemp -d)
game=""
trap '[ -n "$game" ] && kill "$game" 2>/dev/null; stop_xvfb; rm -rf "$home"' EXIT
start_xvfb

# Silent: sound plays no part in a picture.
echo 'pcm.!default { type null }' > "$home/.asoundrc"
source_dir=$(pwd)
cd "$build"
HOME="$home" ./brikovane 2>/dev/null &
game=$!
find_game_window "$game" 30 && title_shows tests/title_probe zumbla.dat || { echo "screenshot: $watch_failure" >&2; exit 1; }

# Hold the button on Play until the title picture goes, then park the pointer in the corner.
xdotool mousedown 1
watch_until 30
while tests/title_probe zumbla.dat "$window" 0; do
    ! watch_past || { echo "screenshot: Play did not start a game in 30 seconds" >&2; exit 1; }
    xdotool mousemove --window "$window" "$PLAY_X" "$PLAY_Y"
    sleep 0.1
done
xdotool mouseup 1 mousemove --window "$window" "$PARK_X" "$PARK_Y"

# Each piece enters at the top left: slide it right for a while, sometimes turn it, and let it
# fall the 24 rows (6 s at level 1). The script watches no rule; any game looks like a game.
for slide in 0.10 0.02 0.06 0.13 0.04 0.00 0.09 0.11 0.05 0.08; do
    xdotool keydown Right sleep "$slide" keyup Right
    xdotool keydown space sleep 0.5 keyup space
    sleep 5.5
done
import -window "$window" "$home/shot.png"
cd "$source_dir"
mkdir -p "$(dirname "$out")"
# 15-bit pictures hold few colours: a palette of 128 keeps the file a few tens of KB.
convert "$home/shot.png" +dither -colors 128 -strip "png8:$out"
echo "screenshot: wrote $out ($(wc -c < "$out") bytes)"
