#!/bin/sh
# program_figures.sh -- whole-program figures of the built game under a private Xvfb:
# time from exec to the title picture, peak memory and processor time up to it, beside the bare
# programs of bench/ (the same library calls; the same with every instrument loaded first; only
# the window and the title picture), and the cost of each start-up call (bench/start_steps),
# with sound going to a file and with no sound device; then CPU share on the title screen and
# in play, peak memory, and the in-process benchmarks (hot calls, pace of passes, fall timer
# rate). Every figure is printed with the commit measured and the machine's load at that
# moment: on a busy machine the times say more about the load than about the program.
# Usage: bench/program_figures.sh [build dir]   (default: build); RUNS=n for n runs of each
# program (default 9); START_ONLY=1 for the start-up figures alone, the four programs side by
# side with and without a sound device.
set -e
cd "$(dirname "$0")/.."
source_dir=$(pwd)
build=$(cd "${1:-build}" && pwd)
. scripts/xvfb.sh
. "$build/layout.sh"
start_xvfb
home=$(mktemp -d)
trap 'stop_xvfb; rm -rf "$home"' EXIT
# Sound goes to a file, so the music synthesiser runs as on a machine with a sound card; or to
# a card that is not there, so autodetection finds no device.
sound_to() {
    case "$1" in
    file) cp "$source_dir/tests/sound_to_file.asoundrc" "$home/.asoundrc" ;;
    none) echo "pcm.!default { type hw; card 99 }" > "$home/.asoundrc" ;;
    esac
}
export HOME="$home"
commit=$(git rev-parse --short HEAD 2>/dev/null || echo unknown)
[ -z "$(git status --porcelain --untracked-files=no 2>/dev/null)" ] || commit="$commit+changes"
load() { echo "commit $commit, load $(cut -d' ' -f1-3 /proc/loadavg)"; }
runs=${RUNS:-9}
cd "$build"

# The bare programs live in bench/; $ALLEGRO lets their synthesiser find patches.dat here, as
# the game finds it beside itself. "bare" loads the title tune's instruments as it starts the
# tune, as the game does; "bare+" loads all of them first, as the game did before;
# "window" only opens the window and shows the title picture, the floor under them all.
# title_latency prints "<ms> ms, peak <kB> kB, cpu <ms> ms, before <ms> ms": fields 2, 5 and 8
# below (field 11, the processor time before the look that found the title, leaves out the wait
# of a program that polls on its title screen).
median() {   # median of field $3 of program $2's lines in file $1
    grep "^$2 " "$1" | awk -v f="$3" '$f != "" {print $f}' | sort -n |
        awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
for sound in file none; do
    sound_to "$sound"
    figures="$home/latency-$sound.txt"
    echo "== exec to title picture, sound to $sound: $runs runs of each program, taking turns ($(load))"
    run=0
    while [ "$run" -lt "$runs" ]; do
        run=$((run + 1))
        echo "game $(./bench/title_latency ./brikovane 2>/dev/null)"
        echo "bare $(ALLEGRO="$build" ./bench/title_latency ./bench/bare_start 2>/dev/null)"
        echo "bare+ $(ALLEGRO="$build" ./bench/title_latency ./bench/bare_start_instruments 2>/dev/null)"
        echo "window $(./bench/title_latency ./bench/bare_window 2>/dev/null)"
    done | tee "$figures"
    for program in game bare bare+ window; do
        echo "== median, sound to $sound: $program $(median "$figures" $program 2) ms," \
             "$(median "$figures" $program 5) kB, cpu $(median "$figures" $program 8) ms"
    done
    for floor in bare bare+ window; do
        echo "== game/$floor, sound to $sound: $(ratio "$(median "$figures" game 2)" "$(median "$figures" $floor 2)") in time," \
             "$(ratio "$(median "$figures" game 5)" "$(median "$figures" $floor 5)") in memory," \
             "$(ratio "$(median "$figures" game 8)" "$(median "$figures" $floor 8)") in processor time ($(load))"
    done
    [ -n "$START_ONLY" ] && continue
    # What lies between the window and the bare programs: each library call, timed alone.
    echo "== each start-up call, sound to $sound ($(load))"
    ALLEGRO="$build" ./bench/start_steps 2>/dev/null
done
[ -n "$START_ONLY" ] && exit 0
sound_to file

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
