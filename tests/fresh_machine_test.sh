#!/bin/sh
# fresh_machine_test.sh -- the play command and the Debian package on a machine that has nothing
# yet. In a minimal Debian 12 root made with debootstrap, a clone of this checkout must build and
# start with ./play.sh; the package built there must install with apt, start from
# /usr/games/brikovane in /, play its music, end with status 0 on Exit, and purge without a trace.
# Usage: fresh_machine_test.sh <build dir>   (as root, or through sudo; needs debootstrap, git,
# Xvfb, xdotool, lintian, <build dir>/tests/title_probe, and the package archive that this
# machine's apt uses). The clone holds the last commit: uncommitted changes are not in it.
set -eu
[ "$(id -u)" -eq 0 ] || exec sudo sh "$0" "$@"
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
probe="$build/tests/title_probe"
log="$build/Testing/fresh_machine.log"
mkdir -p "$build/Testing"
: > "$log"
started=$(date +%s)
. "$source_dir/scripts/xvfb.sh"
. "$source_dir/tests/exit_zone.sh"
root=""
game=""

say() { echo "fresh_machine_test: [$(( $(date +%s) - started )) s] $*"; }
fail() {
    echo "fresh_machine_test: $*" >&2
    echo "fresh_machine_test: the last lines of $log:" >&2
    tail -n 30 "$log" >&2
    exit 1
}

# Every mount is undone before the root is removed: removing it with /dev or the X socket folder
# still mounted inside would delete the host's own.
unmount_all() {
    for dir in tmp/.X11-unix dev proc; do
        if mountpoint -q "$root/$dir" 2>/dev/null; then
            umount "$root/$dir" 2>/dev/null || umount -l "$root/$dir"
        fi
    done
}
# Processes whose root is the fresh root: a build or an apt run cut short leaves some behind.
end_processes_in_root() {
    for dir in /proc/[0-9]*; do
        [ "$(readlink "$dir/root" 2>/dev/null)" = "$root" ] && kill -9 "${dir#/proc/}" 2>/dev/null
    done
    return 0
}
cleanup() {
    set +e   # every step runs, whatever the one before it returned
    if [ -n "$game" ]; then
        kill "$game" 2>/dev/null
        wait "$game" 2>/dev/null
    fi
    stop_xvfb
    [ -n "$root" ] || return 0
    end_processes_in_root
    unmount_all
    if grep -q " $root/" /proc/mounts; then
        echo "fresh_machine_test: $root is left behind: something is still mounted in it" >&2
    else
        rm -rf --one-file-system "$root"
    fi
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

# The Debian archive that this machine's apt uses for bookworm, from the one-line sources.list
# format or the deb822 .sources files.
find_mirror() {
    for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$file" ] || continue
        awk '$1 == "deb" {
                 i = 2
                 if ($i ~ /^\[/) { while (i < NF && $i !~ /\]$/) i++; i++ }
                 if ($(i + 1) == "bookworm") { print $i; exit }
             }' "$file"
    done
    for file in /etc/apt/sources.list.d/*.sources; do
        [ -f "$file" ] || continue
        awk 'BEGIN { RS = ""; FS = "\n" }
             {
                 types = uris = suites = ""; enabled = "yes"
                 for (k = 1; k <= NF; k++) {
                     if ($k ~ /^#/ || $k !~ /^[A-Za-z-]+:/) continue
                     key = tolower(substr($k, 1, index($k, ":") - 1))
                     value = " " substr($k, index($k, ":") + 1) " "
                     if (key == "types") types = value
                     if (key == "uris") uris = value
                     if (key == "suites") suites = value
                     if (key == "enabled") enabled = value
                 }
                 if (types ~ / deb / && suites ~ / bookworm / && enabled !~ /no/) {
                     split(uris, list, " "); print list[1]; exit
                 }
             }' "$file"
    done
}

# Runs a command in the root as a player's fresh login would: root's HOME, the usual PATH, the
# test's display, nothing else from this environment.
in_root() {
    env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        DISPLAY="$DISPLAY" LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive chroot "$root" /bin/sh -c "$1"
}

# Waits for the game's window while the process `game` lives (bounded by `$1` seconds: a build
# comes first), then for the title picture of datafile `$2`; holds the button on Exit until the
# process ends and expects status 0.
play_and_exit() {
    window=""
    tries=0
    while [ -z "$window" ]; do
        kill -0 "$game" 2>/dev/null || { wait "$game" || true; game=""; fail "the game ended before its window showed"; }
        tries=$((tries + 1))
        [ "$tries" -le "$1" ] || fail "no window after $1 seconds"
        window=$(xdotool search --name '^Brikovane 1\.0 dedicated to Ninquara$' 2>/dev/null | head -n 1) || true
        [ -n "$window" ] || sleep 1
    done
    "$probe" "$2" "$window" >>"$log" 2>&1 || fail "the window does not show the title picture"
    say "the title picture shows"
    end_by_exit_zone "$window" "$game" || fail "the Exit zone did not end the game"
    game=""
    [ "$status" -eq 0 ] || fail "the game ended with status $status"
    say "Exit ended the game with status 0"
}

[ -x "$probe" ] || fail "$probe is not built"
mirror=$(find_mirror | head -n 1)
[ -n "$mirror" ] || fail "no bookworm archive in this machine's apt sources"
start_xvfb
root=$(mktemp -d /var/tmp/brikovane-fresh.XXXXXX)
chmod 755 "$root"   # a root folder as a machine's: users such as _apt and man must pass through it

say "debootstrap --variant=minbase bookworm from $mirror"
debootstrap --variant=minbase bookworm "$root" "$mirror" >>"$log" 2>&1 || fail "debootstrap failed"
[ -z "$(git -C "$source_dir" status --porcelain --untracked-files=no)" ] ||
    say "note: the checkout has uncommitted changes; the clone holds the last commit"
git clone -q "$source_dir" "$root/root/brikovane" >>"$log" 2>&1 || fail "git clone failed"
mount --bind /proc "$root/proc"
mount --bind /dev "$root/dev"
mkdir -p "$root/tmp/.X11-unix"
mount --bind /tmp/.X11-unix "$root/tmp/.X11-unix"

say "./play.sh in the fresh root: installs what it needs, builds, starts the game"
in_root 'cd /root/brikovane && exec ./play.sh' >>"$log" 2>&1 &
game=$!
play_and_exit 3600 "$root/root/brikovane/build/zumbla.dat"

# The package build runs an X server of its own for the unit tests. It must not take a display
# of this machine: the X socket folder is unmounted, and the build runs in a network namespace
# of its own, where the servers' abstract sockets live.
umount "$root/tmp/.X11-unix"
say "the Debian package: build dependencies, dpkg-buildpackage -us -uc -b"
in_root 'cd /root/brikovane && apt-get build-dep -y -q ./' >>"$log" 2>&1 || fail "apt-get build-dep failed"
env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
    unshare --net chroot "$root" /bin/sh -c 'cd /root/brikovane && dpkg-buildpackage -us -uc -b' >>"$log" 2>&1 ||
    fail "the package did not build"
set -- "$root"/root/brikovane_*.deb
[ $# -eq 1 ] && [ -f "$1" ] || fail "not one brikovane_*.deb after the build: $*"
deb=$(basename "$1")
lintian --fail-on error,warning "$1" >>"$log" 2>&1 || fail "lintian finds errors or warnings in $deb"
say "$deb built; lintian clean"

mount --bind /tmp/.X11-unix "$root/tmp/.X11-unix"
in_root "cd /root && apt-get install -y -q ./$deb && dpkg -L brikovane > /root/package-files" >>"$log" 2>&1 ||
    fail "apt-get install ./$deb failed"
say "installed; starting /usr/games/brikovane from / with sound to a file"
cat > "$root/root/.asoundrc" <<'RC'
pcm.!default { type plug; slave { format S16_LE; pcm { type file; slave.pcm "null"; file "/root/out.wav"; format "wav" } } }
RC
in_root 'cd / && exec /usr/games/brikovane' 2>"$root/root/stderr" &
game=$!
# The music plays once the synthesiser has found patches.dat: a sample other than silence after
# the 44-byte WAV header.
wav="$root/root/out.wav"
tries=0
until [ -f "$wav" ] && [ "$(tail -c +45 "$wav" | tr -d '\000' | head -c 1 | wc -c)" -eq 1 ]; do
    tries=$((tries + 1))
    kill -0 "$game" 2>/dev/null || fail "the installed game ended at start: $(cat "$root/root/stderr")"
    [ "$tries" -lt 300 ] || fail "the installed game's music is silent: $(cat "$root/root/stderr")"
    sleep 0.1
done
play_and_exit 60 "$root/usr/share/games/brikovane/zumbla.dat"
[ ! -s "$root/root/stderr" ] || fail "the installed game warned: $(cat "$root/root/stderr")"

in_root 'apt-get purge -y -q brikovane' >>"$log" 2>&1 || fail "apt-get purge brikovane failed"
# Every path the package listed is gone, except folders that other packages still own.
left=""
while IFS= read -r path; do
    [ "$path" != "/." ] || continue
    [ -e "$root$path" ] || [ -L "$root$path" ] || continue
    if [ -d "$root$path" ] && [ ! -L "$root$path" ] && in_root "dpkg-query -S '$path'" >/dev/null 2>&1; then
        continue
    fi
    left="$left $path"
done < "$root/root/package-files"
[ -z "$left" ] || fail "apt-get purge left behind:$left"
! in_root 'dpkg -s brikovane' >/dev/null 2>&1 || fail "dpkg still knows brikovane after the purge"
say "purged without a trace"
say "passed"
