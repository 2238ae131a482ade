#!/bin/sh
# large_files.sh -- start-up time and peak memory of the game on the files that cost it the most
# per byte, beside the built files: pictures as large as the game unpacks, packed by the
# library's dat tool as a whole and object by object; 2.6 million small objects; the built
# instrument set packed as a whole. Each figure is the median of RUNS (default 5) starts, with
# sound to a file. Usage: bench/large_files.sh [build folder]
set -e
cd "$(dirname "$0")/.."
source_dir=$(pwd)
build=$(cd "${1:-build}" && pwd)
. scripts/xvfb.sh
start_xvfb
work=$(mktemp -d)
trap 'stop_xvfb; rm -rf "$work"' EXIT
export HOME="$work/home"
mkdir -p "$HOME"
cp "$source_dir/tests/sound_to_file.asoundrc" "$HOME/.asoundrc"
commit=$(git rev-parse --short HEAD 2>/dev/null || echo unknown)
[ -z "$(git status --porcelain --untracked-files=no 2>/dev/null)" ] || commit="$commit+changes"
runs=${RUNS:-5}
dat=$(command -v dat)

"$build/bench/large_files" "$build/zumbla.dat" "$work"
# One folder a case: the program, a zumbla.dat and a patches.dat.
setup() {   # name zumbla patches
    mkdir -p "$work/$1"
    cp "$build/brikovane" "$work/$1/"
    cp "$2" "$work/$1/zumbla.dat"
    cp "$3" "$work/$1/patches.dat"
}
setup built "$build/zumbla.dat" "$build/patches.dat"
setup pictures-plain "$work/pictures.dat" "$build/patches.dat"
setup pictures-packed-whole "$work/pictures.dat" "$build/patches.dat"
"$dat" -n0 -c2 "$work/pictures-packed-whole/zumbla.dat" >/dev/null
setup pictures-packed-each "$work/pictures.dat" "$build/patches.dat"
"$dat" -n0 -c1 "$work/pictures-packed-each/zumbla.dat" >/dev/null
setup many-objects "$work/many.dat" "$build/patches.dat"
setup patches-packed-whole "$build/zumbla.dat" "$build/patches.dat"
"$dat" -n0 -c2 "$work/patches-packed-whole/patches.dat" >/dev/null

median() {   # median of field $2 of the lines in file $1
    awk -v f="$2" '{print $f}' "$1" | sort -n |
        awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
echo "== exec to title picture, sound to a file, medians of $runs (commit $commit, load $(cut -d' ' -f1-3 /proc/loadavg))"
for case in built pictures-plain pictures-packed-whole pictures-packed-each many-objects patches-packed-whole; do
    cd "$work/$case"
    figures="$work/$case.txt"
    : > "$figures"
    run=0
    while [ "$run" -lt "$runs" ]; do
        run=$((run + 1))
        "$build/bench/title_latency" ./brikovane >> "$figures" 2>/dev/null || echo "$case: no title" >&2
    done
    echo "$case: zumbla.dat $(stat -c %s zumbla.dat) bytes, patches.dat $(stat -c %s patches.dat) bytes:" \
         "$(median "$figures" 1) ms, peak $(median "$figures" 4) kB, cpu $(median "$figures" 7) ms"
done
