#!/bin/sh
# program_figures.sh -- whole-program figures of the built game under a private Xvfb:
# time from exec to the title picture and peak memory up to it, beside a bare program doing the
# same library calls (bench/bare_start), CPU share on the title screen and in play, peak
# memory, then the in-process benchmarks (hot calls, pace of passes, fall timer rate).
# Usage: bench/program_figures.sh [build dir]   (default: build)
set -e
cd "$(dirname "$0")/.."
build=$(cd "${1:-build}" && pwd)
. scripts/xvfb.sh
. "$build/layout.sh"
start_xvfb
home=$(mktemp -d)
trap 'stop_xvfb; rm -rf "$home"' EXIT
# Sound goes to a file, so the music synthesiser runs as on a machine with a sound card.
cat > "$home/.asoundrc" <<RC
pcm.!default { type plug; slave { format S16_LE; pcm { type file; slave.pcm "null"; file "$home/out.wav"; format "wav" } } }
RC
export HOME="$home"
cd "$build"

# The bare programs live in bench/; $ALLEGRO lets their synthesiser find patches.dat here, as
# the game finds it beside itself. "bare" loads the title tune's instruments as it starts the
# tune; "bare+" loads all of them first, as the game does so that no tune reopens the file.
echo "== exec to title picture and peak memory up to it, 9 runs each, taking turns"
for run in 1 2 3 4 5 6 7 8 9; do
    echo "game $(./bench/title_latency ./brikovane 2>/dev/null)"
    echo "bare $(ALLEGRO="$build" ./bench/title_latency ./bench/bare_start 2>/dev/null)"
    echo "bare+ $(ALLEGRO="$build" ./bench/title_latency ./bench/bare_start_instruments 2>/dev/null)"
done | tee "$home/latency.txt"
median() { grep "^$1 " "$home/latency.txt" | awk -v f="$2" '{print $f}' | sort -n | sed -n 5p; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
for floor in bare bare+; do
    echo "== medians: game $(median game 2) ms, $(median game 5) kB; $floor $(median $floor 2) ms," \
         "$(median $floor 5) kB; game/$floor $(ratio "$(median game 2)" "$(median $floor 2)") in time," \
         "$(ratio "$(median game 5)" "$(median $floor 5)") in memory"
done

ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
share() {   # CPU share of process $1 over $2 seconds, in percent of one core
    a=$(ticks "$1"); sleep "$2"; b=$(ticks "$1")
    echo "$(( (b - a) * 100 / ($2 * $(getconf CLK_TCK)) ))%"
}
./brikovane 2>/dev/null &
game=$!
until window=$(xdotool search --pid "$game" --name "$WINDOW_TITLE_PATTERN" 2>/dev/null | head -n 1) && [ -n "$window" ]; do sleep 0.1; done
sleep 1
echo "== CPU share, title screen (polls without pause): $(share "$game" 5)"
xdotool mousemove --window "$window" "$PLAY_X" "$PLAY_Y" mousedown 1; sleep 0.2; xdotool mouseup 1
sleep 1
echo "== CPU share, in play (pieces falling, no keys): $(share "$game" 5)"
echo "== peak memory: $(grep VmHWM "/proc/$game/status" | awk '{print $2, $3}')"
kill "$game"; wait "$game" 2>/dev/null || true

echo "== in-process benchmarks"
./bench/game_bench --benchmark_min_time=0.5
