#!/bin/sh
# arch_test.sh -- the Debian package built, tested and started on the other kinds of machine:
# 32-bit (i386), unsigned char (arm64) and big-endian (s390x), beside amd64 that they are held
# against. Each is cross-built as Debian's own cross builders build a package: in a fresh amd64
# root of this machine's release that mmdebstrap makes, with the architecture added to dpkg, the
# build dependencies of that architecture (apt-get build-dep -a) and Debian's cross compiler. The
# programs of that architecture that the build runs -- the generator that writes zumbla.dat, the
# library's dat and pat2dat, and the unit tests -- run through qemu-user and binfmt_misc, which
# DEB_BUILD_OPTIONS=crossbuildcanrunhostbinaries tells the build. Cross-building keeps the compiler
# native, so a foreign architecture takes minutes instead of the hour that a compiler under qemu
# takes. For each architecture:
#   - dpkg-buildpackage -a ARCH builds both packages with the unit tests passing, and without a
#     compiler warning;
#   - brikovane-data, built there by that architecture's generator, is amd64's byte for byte;
#   - the packages install in the root, and the game started from /usr/games/brikovane shows its
#     title, every pixel as amd64's probe reads the title picture, plays its music to a file, and
#     ends on Exit with status 0.
# Usage: tests/arch_test.sh [ARCH...]   (amd64 i386 arm64 s390x, the default; amd64 always comes
#        first, as the reference)
# It tests the last commit: uncommitted changes are left out. It needs root (or sudo), mmdebstrap,
# qemu-user-static, binfmt-support, Xvfb and xdotool (scripts/deps.sh --test installs them), and
# mounts binfmt_misc and enables the qemu formats it needs. Logs and packages go to
# build-archs/<arch>.
set -eu
source_dir=$(cd "$(dirname "$0")/.." && pwd)
tool="arch_test"
. "$source_dir/tests/fresh_root.sh"

arches=""
for arch in "$@"; do
    case "$arch" in
        amd64) ;;
        i386|arm64|s390x) arches="$arches $arch" ;;
        *) echo "arch_test: $arch is not one of amd64 i386 arm64 s390x" >&2; exit 2 ;;
    esac
done
[ $# -gt 0 ] || arches="i386 arm64 s390x"
check_fresh_roots mmdebstrap git xdotool Xvfb || exit 1
[ "$(id -u)" -eq 0 ] || exec sudo sh "$0" "$@"
[ "$(dpkg --print-architecture)" = amd64 ] || { echo "arch_test: runs on an amd64 machine" >&2; exit 1; }

. /etc/os-release
suite=${VERSION_CODENAME:?arch_test: /etc/os-release names no release}
release=$suite
work="$source_dir/build-archs"
mkdir -p "$work"
commit=$(git -C "$source_dir" rev-parse HEAD)
started=$(date +%s)
log="$work/log"
: > "$log"
. "$source_dir/scripts/xvfb.sh"
. "$source_dir/tests/game_watch.sh"
game=""
cleanup() {
    set +e
    [ -z "$game" ] || { kill "$game"; wait "$game"; }
    remove_root
    stop_xvfb
    rm -f "$tarball"
}
tarball="$work/root.tar"
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

# The foreign architectures' programs run through qemu-user: binfmt_misc mounted, the format
# enabled. This machine's kernel may lack 32-bit x86, and Debian registers no qemu format for
# i386 on amd64, so it is registered then as qemu's own binfmt script registers it.
enable_qemu() {
    if [ ! -e /proc/sys/fs/binfmt_misc/status ]; then
        echo "$tool: mounting binfmt_misc on /proc/sys/fs/binfmt_misc (to run other architectures' programs)"
        mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
    fi
    case "$1" in
        amd64) return 0 ;;
        arm64) format=qemu-aarch64 ;;
        s390x) format=qemu-s390x ;;
        i386)
            command -v arch-test >/dev/null 2>&1 && arch-test i386 >/dev/null 2>&1 && return 0
            format=qemu-i386
            if [ ! -e /proc/sys/fs/binfmt_misc/$format ]; then
                echo "$tool: registering $format in binfmt_misc (Debian registers none for i386 on amd64)"
                printf '%s' ":$format:M::\\x7fELF\\x01\\x01\\x01\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x02\\x00\\x03\\x00:\\xff\\xff\\xff\\xff\\xff\\xfe\\xfe\\x00\\xff\\xff\\xff\\xff\\xff\\xff\\xff\\xff\\xfe\\xff\\xff\\xff:/usr/bin/qemu-i386-static:F" \
                    > /proc/sys/fs/binfmt_misc/register
            fi
            return 0 ;;
    esac
    [ -e /proc/sys/fs/binfmt_misc/$format ] || echo "$tool: enabling $format in binfmt_misc (update-binfmts)"
    update-binfmts --enable "$format" >/dev/null 2>&1 || [ -e /proc/sys/fs/binfmt_misc/$format ] ||
        fail "cannot enable $format: is qemu-user-static installed?"
}

# Builds the packages of `$1` in a fresh root from the tarball and keeps them in $work/$1.
build_arch() {
    arch=$1
    release="$suite-$arch"   # in every line said, and in the root's name
    out="$work/$arch"
    rm -rf "$out"
    mkdir -p "$out"
    enable_qemu "$arch"
    make_root "$tarball"
    clone "$root/build/source"
    if [ "$arch" = amd64 ]; then
        in_root 'cd /build/source && apt-get update -q && apt-get build-dep -y -q ./' || fail "apt-get build-dep failed"
        cross=""
    else
        # libstdc++ of the architecture too: the cross compiler's own is not where its programs
        # look for it when they run.
        in_root "cd /build/source && apt-get update -q && apt-get install -y -q --no-install-recommends crossbuild-essential-$arch libstdc++6:$arch &&
                 apt-get build-dep -y -q -a $arch ./" || fail "apt-get build-dep -a $arch failed"
        triplet=$(chroot "$root" dpkg-architecture -qDEB_HOST_GNU_TYPE -a"$arch" 2>/dev/null)
        cross="CC=$triplet-gcc CXX=$triplet-g++ DEB_BUILD_OPTIONS=crossbuildcanrunhostbinaries"
    fi
    build_started=$(wc -l < "$log")
    # No network: the tests' X servers stay private, and the build fetches nothing.
    in_root "cd /build/source && $cross dpkg-buildpackage -a $arch -us -uc -b -Jauto" --net ||
        fail "the package did not build"
    warnings=$(tail -n +"$build_started" "$log" | grep -c ': warning: ') || true
    [ "$warnings" -eq 0 ] || fail "the compiler warned $warnings times in the build (': warning: ' in $log)"
    cp "$root"/build/*.deb "$out/"
    say "built with its unit tests passing: $(cd "$out" && echo *.deb)"
}

# The game of the packages just built, installed in the root, started as a player starts it.
start_installed_game() {
    in_root 'apt-get install -y -q --no-install-recommends /build/brikovane_*.deb /build/brikovane-data_*.deb' ||
        fail "the packages did not install"
    mkdir -p "$root/root/home"
    cp "$source_dir/tests/sound_to_file.asoundrc" "$root/root/home/.asoundrc"
    rm -f "$root/root/home/out.wav"
    # The game keeps the id of this background job: each step execs the next.
    (in_root_exec=yes; in_root 'cd / && HOME=/root/home exec /usr/games/brikovane') &
    game=$!
    find_game_window "$game" 120 || fail "$watch_failure"
    title_shows "$reference/title_probe" "$reference/zumbla.dat" || fail "$watch_failure"
    say "the title shows, every pixel as amd64's probe reads the title picture"
    music_reaches "$root/root/home/out.wav" "$game" 60 || fail "$watch_failure"
    say "the title music reaches the file"
    end_by_exit_zone "$window" "$game" || fail "$watch_failure"
    game=""
    [ "$status" -eq 0 ] || fail "the game ended with status $status"
    say "Exit ended the game with status 0"
}

mirror=$(debian_mirror)
echo "$tool: testing commit $commit on Debian $suite"
foreign=$(echo $arches | tr ' ' ',')
say "mmdebstrap $suite, amd64 with ${foreign:-no other architecture}"
mmdebstrap --variant=apt --architectures="amd64${foreign:+,$foreign}" --include=build-essential \
    "$suite" "$tarball" "$mirror" >>"$log" 2>&1 || fail "mmdebstrap failed"
start_xvfb

# amd64 first: what the others are held against. Its probe reads the title picture from the
# data it built, on this machine, whose release the root shares.
build_arch amd64
reference="$work/amd64"
cp "$root/build/source/debian/build/tests/title_probe" "$root/build/source/debian/build/zumbla.dat" \
   "$root/build/source/debian/build/layout.sh" "$reference/"
. "$reference/layout.sh"
start_installed_game
remove_root
say "passed in $(( $(date +%s) - started )) s from the start"

for name in $arches; do
    arch_started=$(date +%s)
    build_arch "$name"
    cmp "$reference"/brikovane-data_*.deb "$out"/brikovane-data_*.deb >>"$log" 2>&1 ||
        fail "brikovane-data differs from amd64's"
    say "brikovane-data is amd64's, byte for byte"
    start_installed_game
    remove_root
    say "passed in $(( $(date +%s) - arch_started )) s"
done
release="$suite: amd64$arches"
say "passed"
