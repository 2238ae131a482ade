#!/bin/sh
# fresh_machine_test.sh -- the play command and the Debian package on machines that have nothing
# yet, Debian 12 (bookworm) and Debian 13 (trixie) one after the other. In a minimal root of each
# made with debootstrap, a clone of this checkout must build and start with ./play.sh; the package
# built there must pass that release's own lintian, install with apt, start from
# /usr/games/brikovane in /, play its music, end with status 0 on Exit, and purge without a trace.
# The same commit built a second time in that root, in a folder of another name and depth, later,
# with another umask, time zone, locale and host name, must give the same .deb, byte for byte.
# Usage: fresh_machine_test.sh <build dir> [release...]   (releases: bookworm trixie, the default)
#        fresh_machine_test.sh --check   says in one line, with status 1, what it lacks to run
#        fresh_machine_test.sh --check-before-install   the same but for the packages that
#            scripts/deps.sh --test installs (debootstrap)
# It needs root (or sudo), debootstrap, git, Xvfb, xdotool, <build dir>/tests/title_probe, and a
# Debian archive in this machine's apt sources; every release is taken from that archive's URI.
# The clones hold the last commit when it started: uncommitted changes are not in them.
set -eu
source_dir=$(cd "$(dirname "$0")/.." && pwd)

# The URI of a Debian archive that this machine's apt uses, from the one-line sources.list format
# or the deb822 .sources files: a `deb` entry for a Debian release by name, whatever its host.
# Both releases come from it: one archive serves them all.
RELEASE_SUITES='^(bookworm|trixie|forky|sid|oldstable|stable|testing|unstable)$'
find_mirror() {
    for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$file" ] || continue
        awk -v suites="$RELEASE_SUITES" '$1 == "deb" {
                 i = 2
                 if ($i ~ /^\[/) { while (i < NF && $i !~ /\]$/) i++; i++ }
                 if ($(i + 1) ~ suites) { print $i; exit }
             }' "$file"
    done
    for file in /etc/apt/sources.list.d/*.sources; do
        [ -f "$file" ] || continue
        awk -v suites="$RELEASE_SUITES" 'BEGIN { RS = ""; FS = "\n" }
             {
                 types = uris = suite_list = ""; enabled = "yes"
                 for (k = 1; k <= NF; k++) {
                     if ($k ~ /^#/ || $k !~ /^[A-Za-z-]+:/) continue
                     key = tolower(substr($k, 1, index($k, ":") - 1))
                     value = " " substr($k, index($k, ":") + 1) " "
                     if (key == "types") types = value
                     if (key == "uris") uris = value
                     if (key == "suites") suite_list = value
                     if (key == "enabled") enabled = value
                 }
                 if (types !~ / deb / || enabled ~ /no/) next
                 n = split(suite_list, list, " ")
                 for (j = 1; j <= n; j++)
                     if (list[j] ~ suites) { split(uris, uri, " "); print uri[1]; exit }
             }' "$file"
    done
}

# Whether this machine can run the test at all: one line on what it lacks and how to get it.
check_machine() {
    if [ "$(id -u)" -ne 0 ] && ! command -v sudo >/dev/null 2>&1; then
        echo "fresh_machine_test: needs root to make the fresh roots: run it as root, or install sudo (apt-get install sudo) and allow this user to use it" >&2
        return 1
    fi
    if [ -z "$(find_mirror | head -n 1)" ]; then
        echo "fresh_machine_test: no Debian archive in apt's sources: add one, such as 'deb http://deb.debian.org/debian bookworm main' in /etc/apt/sources.list" >&2
        return 1
    fi
    if [ "${1:-}" != "--before-install" ] && ! command -v debootstrap >/dev/null 2>&1 && [ ! -x /usr/sbin/debootstrap ]; then
        echo "fresh_machine_test: debootstrap is not installed: apt-get install debootstrap" >&2
        return 1
    fi
}
case "${1:-}" in
    --check) check_machine; exit ;;
    --check-before-install) check_machine --before-install; exit ;;
esac
[ $# -ge 1 ] || { echo "usage: fresh_machine_test.sh <build dir> [release...] | --check" >&2; exit 2; }
check_machine || exit 1
[ "$(id -u)" -eq 0 ] || exec sudo sh "$0" "$@"

build=$(cd "$1" && pwd)
shift
releases=${*:-bookworm trixie}
probe="$build/tests/title_probe"
mkdir -p "$build/Testing"
started=$(date +%s)
. "$source_dir/scripts/xvfb.sh"
. "$source_dir/tests/exit_zone.sh"
root=""
game=""
log=/dev/null
release=""

say() { echo "fresh_machine_test: [$(( $(date +%s) - started )) s] $release: $*"; }
fail() {
    echo "fresh_machine_test: $release: $*" >&2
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
# Ends the game if it runs and removes the fresh root; `root` is empty afterwards.
remove_root() {
    if [ -n "$game" ]; then
        kill "$game" 2>/dev/null
        wait "$game" 2>/dev/null
        game=""
    fi
    [ -n "$root" ] || return 0
    end_processes_in_root
    unmount_all
    if grep -q " $root/" /proc/mounts; then
        echo "fresh_machine_test: $root is left behind: something is still mounted in it" >&2
    else
        rm -rf --one-file-system "$root"
    fi
    root=""
}
cleanup() {
    set +e   # every step runs, whatever the one before it returned
    remove_root
    stop_xvfb
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

# Runs a command in the root as a player's fresh login would: root's HOME, the usual PATH, the
# test's display, nothing else from this environment.
in_root() {
    env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        DISPLAY="$DISPLAY" LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive chroot "$root" /bin/sh -c "$1"
}

# Builds the package in the root's folder `$1` with the environment `$2` (names=values), the
# umask `$3` and the host name `$4`. The package build runs an X server of its own for the unit
# tests. It must not take a display of this machine: the X socket folder is unmounted, and the
# build runs in network and host-name namespaces of its own, where the servers' abstract
# sockets live.
build_package() {
    env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin $2 \
        unshare --net --uts /bin/sh -c "hostname '$4' && exec chroot '$root' /bin/sh -c 'umask $3 && cd $1 && dpkg-buildpackage -us -uc -b'" \
        >>"$log" 2>&1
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
        window=$(xdotool search --name "$WINDOW_TITLE_PATTERN" 2>/dev/null | head -n 1) || true
        [ -n "$window" ] || sleep 1
    done
    "$probe" "$2" "$window" >>"$log" 2>&1 || fail "the window does not show the title picture"
    say "the title picture shows"
    end_by_exit_zone "$window" "$game" || fail "the Exit zone did not end the game"
    game=""
    [ "$status" -eq 0 ] || fail "the game ended with status $status"
    say "Exit ended the game with status 0"
}

# Says which files inside two .deb files differ, in their listings (names, modes, owners, times)
# and in their contents.
show_differences() {
    work="$root/root/compare"
    mkdir -p "$work/first" "$work/second"
    dpkg-deb -c "$1" > "$work/first.list"
    dpkg-deb -c "$2" > "$work/second.list"
    dpkg-deb -R "$1" "$work/first"
    dpkg-deb -R "$2" "$work/second"
    echo "fresh_machine_test: $release: the two builds' listings, first then second:"
    diff "$work/first.list" "$work/second.list" || true
    (cd "$work/first" && find . -type f) | sort | while IFS= read -r file; do
        cmp -s "$work/first/$file" "$work/second/$file" || echo "fresh_machine_test: $release: differs: ${file#.}"
    done
    for member in $(ar t "$1"); do
        ar p "$1" "$member" > "$work/member.first"
        ar p "$2" "$member" > "$work/member.second" 2>/dev/null || true
        cmp -s "$work/member.first" "$work/member.second" ||
            echo "fresh_machine_test: $release: differs: the .deb's member $member"
    done
}

# Clones the commit under test into the root's folder `$1`.
clone() {
    git clone -q "$source_dir" "$root$1" >>"$log" 2>&1 && git -C "$root$1" checkout -q --detach "$commit" ||
        fail "git clone failed"
}

test_release() {
    release=$1
    release_started=$(date +%s)
    log="$build/Testing/fresh_machine_$release.log"
    : > "$log"
    root=$(mktemp -d "/var/tmp/brikovane-fresh-$release.XXXXXX")
    chmod 755 "$root"   # a root folder as a machine's: users such as _apt and man must pass through it

    say "debootstrap --variant=minbase $release from $mirror"
    debootstrap --variant=minbase "$release" "$root" "$mirror" >>"$log" 2>&1 || fail "debootstrap failed"
    say "Debian $(cat "$root/etc/debian_version")"
    clone /root/brikovane
    mount --bind /proc "$root/proc"
    mount --bind /dev "$root/dev"
    mkdir -p "$root/tmp/.X11-unix"
    mount --bind /tmp/.X11-unix "$root/tmp/.X11-unix"

    say "./play.sh in the fresh root: installs what it needs, builds, starts the game"
    in_root 'cd /root/brikovane && exec ./play.sh' >>"$log" 2>&1 &
    game=$!
    play_and_exit 3600 "$root/root/brikovane/build/zumbla.dat"

    umount "$root/tmp/.X11-unix"
    say "the Debian package: build dependencies, dpkg-buildpackage -us -uc -b"
    in_root 'cd /root/brikovane && apt-get build-dep -y -q ./' >>"$log" 2>&1 || fail "apt-get build-dep failed"
    build_started=$(wc -l < "$log")
    build_package /root/brikovane "LANG=C.UTF-8" 0022 brikovane-first || fail "the package did not build"
    set -- "$root"/root/brikovane_*.deb
    [ $# -eq 1 ] && [ -f "$1" ] || fail "not one brikovane_*.deb after the build: $*"
    deb=$(basename "$1")
    warnings=$(tail -n +"$build_started" "$log" | grep -c ': warning: ') || true
    [ "$warnings" -eq 0 ] || fail "the compiler warned $warnings times in the package build (': warning: ' in $log)"
    say "$deb built with its tests"

    # The same commit again: a clone made later, so its files' times differ too.
    second=/build/brikovane-again/second/source
    mkdir -p "$root$(dirname "$second")"
    clone "$second"
    build_package "$second" "LC_ALL=C TZ=XYZ-14" 0002 brikovane-second || fail "the package did not build a second time"
    if ! cmp -s "$root/root/$deb" "$root$(dirname "$second")/$deb"; then
        show_differences "$root/root/$deb" "$root$(dirname "$second")/$deb" | tee -a "$log" >&2
        fail "two builds of one commit give different packages"
    fi
    say "a second build, in $second, later, with umask 0002, TZ=XYZ-14, LC_ALL=C, gives the same $deb"

    in_root 'apt-get install -y -q --no-install-recommends lintian' >>"$log" 2>&1 || fail "apt-get install lintian failed"
    in_root "lintian --fail-on error,warning /root/$deb" >>"$log" 2>&1 ||
        fail "lintian $(in_root 'dpkg-query -W -f="\${Version}" lintian') finds errors or warnings in $deb"
    say "lintian $(in_root 'dpkg-query -W -f="\${Version}" lintian') finds no error or warning"

    mount --bind /tmp/.X11-unix "$root/tmp/.X11-unix"
    in_root "cd /root && apt-get install -y -q ./$deb && dpkg -L brikovane > /root/package-files" >>"$log" 2>&1 ||
        fail "apt-get install ./$deb failed"
    say "installed; starting /usr/games/brikovane from / with sound to a file"
    cp "$root/root/brikovane/tests/sound_to_file.asoundrc" "$root/root/.asoundrc"
    in_root 'cd / && exec /usr/games/brikovane' 2>"$root/root/stderr" &
    game=$!
    # The music plays once the synthesiser has found patches.dat: a sample other than silence
    # after the 44-byte WAV header.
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
    in_root 'cd /root/brikovane && sh scripts/deps.sh --test' >>"$log" 2>&1 || fail "scripts/deps.sh --test failed"
    say "./test.sh's packages install"
    remove_root
    say "passed in $(( $(date +%s) - release_started )) s"
}

[ -x "$probe" ] || { echo "fresh_machine_test: $probe is not built" >&2; exit 1; }
mirror=$(find_mirror | head -n 1)
commit=$(git -C "$source_dir" rev-parse HEAD)
[ -z "$(git -C "$source_dir" status --porcelain --untracked-files=no)" ] ||
    echo "fresh_machine_test: note: the checkout has uncommitted changes; the clones hold the last commit"
echo "fresh_machine_test: testing commit $commit"
start_xvfb
for name in $releases; do
    test_release "$name"
done
release="all"
say "passed"
