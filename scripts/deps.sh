#!/bin/sh
# Installs the Debian packages that building and playing need, on Debian 12 and 13 alike: every
# name here exists on both. Does nothing when all are there.
# --quick: also those of the quick tests: GoogleTest; Xvfb, xdpyinfo (x11-utils) to see it answer
#   and xdotool for input, the XFIXES headers to see the pointer, sox to measure the sound.
# --test: also those of the whole suite: Google Benchmark; desktop-file-utils and appstream to
#   check the desktop files; debootstrap, git and lintian for the fresh-machine test; clang and
#   the libFuzzer runtime of that clang (libclang-rt-dev follows the default clang's version);
#   mmdebstrap, qemu-user-static, binfmt-support and arch-test for the other architectures' roots.
set -e
mode="${1:-}"
case "$mode" in
    ""|--quick|--test) ;;
    *) echo "usage: scripts/deps.sh [--quick|--test]" >&2; exit 2 ;;
esac
need="cmake g++ make pkg-config liballegro4-dev libx11-dev libasound2-dev freepats"
if [ "$mode" = "--quick" ] || [ "$mode" = "--test" ]; then
    need="$need libgtest-dev xvfb x11-utils xdotool libxfixes-dev sox"
fi
if [ "$mode" = "--test" ]; then
    need="$need libbenchmark-dev clang libclang-rt-dev desktop-file-utils appstream debootstrap git lintian"
    need="$need mmdebstrap qemu-user-static binfmt-support arch-test"
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi
as_root() {
    $sudo "$@"
}

# Set-up that the whole suite needs beyond packages, before they are installed: apt sources
# that its parts read (deb-src lines for the builds from Debian's source packages go here).
# Adds `need` names, runs what needs root through as_root, and sets `sources_changed=yes` when it
# changed apt's sources.
sources_changed=no
test_setup() {
    :
}
[ "$mode" != "--test" ] || test_setup

missing=""
for package in $need; do
    dpkg-query -W -f='${Status}\n' "$package" 2>/dev/null | grep -q 'install ok installed' || missing="$missing $package"
done
[ -z "$missing" ] && [ "$sources_changed" = no ] && exit 0
if [ -n "$sudo" ] && ! command -v sudo >/dev/null 2>&1; then
    echo "deps.sh: installing${missing:- apt sources} needs root: run this as root, or install sudo" >&2
    exit 1
fi
[ -z "$missing" ] || echo "Installing:$missing"
as_root apt-get update -q
[ -z "$missing" ] || as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $missing
