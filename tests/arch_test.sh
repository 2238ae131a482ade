#!/bin/sh
# arch_test.sh -- the game built, tested and started on other kinds of machine: 32-bit (i386),
# unsigned char (arm64) and big-endian (s390x), beside amd64. Each is built in a minimal Debian
# root of its own architecture, made with mmdebstrap, whose programs run through qemu-user and
# binfmt_misc, as a build machine of that kind would build the package: compiler, library tools
# (dat, pat2dat) and the generator included. In each root:
#   - the game, its tools and its unit tests build from this checkout's files, with no compiler
#     warning;
#   - the unit tests pass (ctest -L unit -LE 'soak|fuzz'), on a virtual display of the root's own;
#   - zumbla.dat and patches.dat come out byte for byte as amd64's: they are the same files on
#     every architecture;
#   - the game starts on a virtual display of that architecture and shows its title, every pixel
#     as amd64's title picture, read by amd64's title_probe; Exit ends it with status 0.
# Usage: tests/arch_test.sh [--reference DIR] [ARCH...]   (default: amd64 i386 arm64 s390x)
#   amd64 is built first, as the reference, and its zumbla.dat, patches.dat, layout.sh and
#   tests/title_probe are kept in build-archs/amd64; --reference names such a folder instead (that
#   one, or a build folder of this machine's, whose release the roots share), and amd64 is not
#   built again.
# The roots are of this machine's Debian release, from deb.debian.org. Each is kept as a tarball in
# $BRIKOVANE_ARCH_CACHE (default /var/cache/brikovane-archs) and made again when it is missing or
# a week old, so a machine without the cache only takes longer. It needs root, mmdebstrap,
# qemu-user-static, binfmt-support and xdotool (scripts/deps.sh --test installs them); it
# mounts binfmt_misc and enables the qemu formats it needs. Logs go to build-archs/<arch>.log.
set -eu
source_dir=$(cd "$(dirname "$0")/.." && pwd)

reference=""
if [ "${1:-}" = "--reference" ]; then
    [ $# -ge 2 ] || { echo "usage: arch_test.sh [--reference DIR] [ARCH...]" >&2; exit 2; }
    reference=$(cd "$2" && pwd)
    shift 2
fi
arches=${*:-amd64 i386 arm64 s390x}
for arch in $arches; do
    case "$arch" in
        amd64|i386|arm64|s390x) ;;
        *) echo "arch_test: $arch is not one of amd64 i386 arm64 s390x" >&2; exit 2 ;;
    esac
done
if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null 2>&1 || { echo "arch_test: needs root (or sudo) to make and enter the roots" >&2; exit 1; }
    exec sudo sh "$0" ${reference:+--reference "$reference"} "$@"
fi
for tool in mmdebstrap xdotool; do
    command -v "$tool" >/dev/null 2>&1 || { echo "arch_test: $tool is missing: run scripts/deps.sh --test" >&2; exit 1; }
done
[ "$(dpkg --print-architecture)" = amd64 ] || { echo "arch_test: runs on an amd64 machine" >&2; exit 1; }

. /etc/os-release
suite=${VERSION_CODENAME:?arch_test: /etc/os-release names no release}
cache=${BRIKOVANE_ARCH_CACHE:-/var/cache/brikovane-archs}
logs="$source_dir/build-archs"
work=$(mktemp -d /var/tmp/brikovane-archs.XXXXXX)
mkdir -p "$cache" "$logs"
started=$(date +%s)
arch=""
log=/dev/null

# What the build and the unit tests need, as scripts/deps.sh --quick names it.
PACKAGES="build-essential cmake pkg-config liballegro4-dev libx11-dev libasound2-dev freepats libgtest-dev
          xvfb xauth x11-utils xdotool libxfixes-dev sox"

say() { echo "arch_test: [$(( $(date +%s) - started )) s] $arch: $*"; }
fail() {
    echo "arch_test: $arch: $*" >&2
    echo "arch_test: the last lines of $log:" >&2
    tail -n 30 "$log" >&2
    exit 1
}

# Every root is unmounted before it is removed: removing it with /dev still mounted inside would
# delete the host's own.
unmount_root() {
    for dir in dev proc; do
        if mountpoint -q "$1/$dir" 2>/dev/null; then
            umount "$1/$dir" 2>/dev/null || umount -l "$1/$dir"
        fi
    done
}
end_processes_in() {
    for dir in /proc/[0-9]*; do
        [ "$(readlink "$dir/root" 2>/dev/null)" = "$1" ] && kill -9 "${dir#/proc/}" 2>/dev/null
    done
    return 0
}
game=""
xvfb=""
cleanup() {
    set +e
    [ -z "$game" ] || { kill "$game" 2>/dev/null; wait "$game" 2>/dev/null; }
    [ -z "$xvfb" ] || { kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; }
    for root in "$work"/root-*; do
        [ -d "$root" ] || continue
        end_processes_in "$root"
        unmount_root "$root"
    done
    if grep -q " $work/" /proc/mounts; then
        echo "arch_test: $work is left behind: something is still mounted in it" >&2
    else
        rm -rf --one-file-system "$work"
    fi
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

# The foreign architectures run through qemu-user: binfmt_misc mounted, the format enabled. This
# machine's kernel may have no 32-bit x86 support, so i386 may need qemu too; Debian registers
# no qemu format for it on amd64, so it is registered here as qemu's own binfmt script does.
enable_qemu() {
    [ -e /proc/sys/fs/binfmt_misc/status ] || mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
    case "$1" in
        amd64) return 0 ;;
        arm64) format=qemu-aarch64 ;;
        s390x) format=qemu-s390x ;;
        i386)
            command -v arch-test >/dev/null 2>&1 && arch-test i386 >/dev/null 2>&1 && return 0
            format=qemu-i386
            if [ ! -e /proc/sys/fs/binfmt_misc/$format ]; then
                printf '%s' ":$format:M::\\x7fELF\\x01\\x01\\x01\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x02\\x00\\x03\\x00:\\xff\\xff\\xff\\xff\\xff\\xfe\\xfe\\x00\\xff\\xff\\xff\\xff\\xff\\xff\\xff\\xff\\xfe\\xff\\xff\\xff:/usr/bin/qemu-i386-static:F" \
                    > /proc/sys/fs/binfmt_misc/register
            fi
            return 0 ;;
    esac
    update-binfmts --enable "$format" >/dev/null 2>&1 || [ -e /proc/sys/fs/binfmt_misc/$format ] ||
        fail "cannot enable $format: is qemu-user-static installed?"
}

# The root of `$1` as a folder of its own under $work, from the cached tarball or made afresh.
make_root() {
    tarball="$cache/$suite-$1.tar"
    stamp="$cache/$suite-$1.packages"
    if [ -f "$tarball" ] && [ "$(cat "$stamp" 2>/dev/null)" = "$(echo $PACKAGES)" ] &&
       [ -n "$(find "$tarball" -mtime -7)" ]; then
        say "root from $tarball"
    else
        say "mmdebstrap --arch=$1 $suite"
        rm -f "$tarball" "$stamp"
        mmdebstrap --mode=root --variant=apt --format=tar --arch="$1" --include="$(echo $PACKAGES | tr ' ' ',')" \
            "$suite" "$tarball.part" http://deb.debian.org/debian >>"$log" 2>&1 || fail "mmdebstrap failed"
        mv "$tarball.part" "$tarball"
        echo $PACKAGES > "$stamp"
    fi
    root="$work/root-$1"
    mkdir -p "$root"
    tar -xf "$tarball" -C "$root" || fail "cannot unpack $tarball"
    mount --bind /proc "$root/proc"
    mount --bind /dev "$root/dev"
}

# Runs `$2` in the root `$1` with a clean environment. The unit tests start X servers of their
# own: in a network namespace of the root's own they cannot take a display of this machine.
in_root() {
    env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
        ${DISPLAY:+DISPLAY=$DISPLAY} chroot "$1" /bin/sh -c "$2"
}
in_private_root() {
    env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
        unshare --net chroot "$1" /bin/sh -c "$2"
}

# This checkout's files, those git tracks and new ones it does not ignore, into the root's /src.
copy_source() {
    mkdir -p "$1/src"
    git -C "$source_dir" ls-files -z --cached --others --exclude-standard |
        tar -C "$source_dir" --null --no-recursion -T - -cf - | tar -xf - -C "$1/src" ||
        fail "cannot copy the source"
}

# The display the game of root `$1` shows on: an X server of that root, which keeps its images in
# that machine's byte order, as a display on such a machine would; amd64's title probe then reads
# a big-endian server's pixels too. (The s390x game shows the same title on this machine's
# little-endian server as well.) This machine's tools (xdotool, the probe) reach it by its
# abstract socket.
start_display() {
    rm -f "$work/display"
    exec 3>"$work/display"
    chroot "$1" Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb=$!
    exec 3>&-
    tries=0
    until [ -s "$work/display" ]; do
        tries=$((tries + 1))
        [ "$tries" -le 600 ] && kill -0 "$xvfb" 2>/dev/null || fail "Xvfb did not start"
        sleep 0.1
    done
    DISPLAY=":$(cat "$work/display")"
    export DISPLAY
}
stop_display() {
    kill "$xvfb" 2>/dev/null
    wait "$xvfb" 2>/dev/null || true
    xvfb=""
    unset DISPLAY
}

# Builds and tests in the root of `$1`. What the other architectures are held against comes
# first, the data and the title; then the unit tests.
test_arch() {
    arch=$1
    arch_started=$(date +%s)
    log="$logs/$arch.log"
    : > "$log"
    enable_qemu "$arch"
    make_root "$arch"
    copy_source "$root"
    say "root of $(in_root "$root" 'dpkg --print-architecture') Debian $(cat "$root/etc/debian_version") ready"

    in_root "$root" 'cd /src && cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo &&
                     cmake --build build -j2 --target assets brikovane layout title_probe' >>"$log" 2>&1 ||
        fail "the game did not build"
    say "the game and its data built in $(( $(date +%s) - arch_started )) s from the start of this architecture"
    if [ -z "$reference" ]; then
        # amd64's files that the others are held against, kept after the run for --reference.
        reference="$logs/amd64"
        rm -rf "$reference"
        mkdir -p "$reference/tests"
        cp "$root/src/build/zumbla.dat" "$root/src/build/patches.dat" "$root/src/build/layout.sh" "$reference/"
        cp "$root/src/build/tests/title_probe" "$reference/tests/"
        build="$reference"
        . "$source_dir/tests/exit_zone.sh"
    fi
    for file in zumbla.dat patches.dat; do
        cmp "$reference/$file" "$root/src/build/$file" >>"$log" 2>&1 ||
            fail "$file differs from amd64's (cmp in $log)"
    done
    say "zumbla.dat and patches.dat are amd64's, byte for byte"

    start_display "$root"
    in_root "$root" 'cd /src/build && exec ./brikovane' >>"$log" 2>&1 &
    game=$!
    window=""
    tries=0
    while [ -z "$window" ]; do
        kill -0 "$game" 2>/dev/null || { wait "$game" || true; game=""; fail "the game ended before its window showed"; }
        tries=$((tries + 1))
        [ "$tries" -le 120 ] || fail "no window after 120 seconds"
        window=$(xdotool search --name "$WINDOW_TITLE_PATTERN" 2>/dev/null | head -n 1) || true
        [ -n "$window" ] || sleep 1
    done
    "$reference/tests/title_probe" "$reference/zumbla.dat" "$window" 120 >>"$log" 2>&1 ||
        fail "the window does not show amd64's title picture"
    say "the title shows, every pixel as amd64's title picture"
    end_by_exit_zone "$window" "$game" || fail "the Exit zone did not end the game"
    game=""
    [ "$status" -eq 0 ] || fail "the game ended with status $status"
    say "Exit ended the game with status 0"
    stop_display

    # The unit tests' programs; the end-to-end, soak and fuzz programs, which those tests do not
    # run, are left out, as compiling through qemu is slow.
    in_root "$root" 'cd /src && cmake --build build -j2 --target rules_tests window_tests startup_tests' \
        >>"$log" 2>&1 || fail "the unit tests did not build"
    warnings=$(grep -c ': warning: ' "$log") || true
    [ "$warnings" -eq 0 ] || fail "the compiler warned $warnings times (': warning: ' in $log)"
    say "the unit tests built in $(( $(date +%s) - arch_started )) s from the start of this architecture"
    tests_started=$(date +%s)
    in_private_root "$root" 'cd /src && . scripts/xvfb.sh && start_xvfb && cd build &&
                             ctest --output-on-failure --no-tests=error -L unit -LE "soak|fuzz"; status=$?;
                             stop_xvfb; exit $status' >>"$log" 2>&1 || fail "unit tests failed"
    say "unit tests passed in $(( $(date +%s) - tests_started )) s"
    say "passed in $(( $(date +%s) - arch_started )) s"
}

others=$(echo "$arches" | tr ' ' '\n' | grep -vx amd64 | tr '\n' ' ')
if [ -n "$reference" ]; then
    build="$reference"
    . "$source_dir/tests/exit_zone.sh"
    arches=$others
else
    arches="amd64 $others"
fi
for name in $arches; do
    test_arch "$name"
done
arch="all"
say "passed"
