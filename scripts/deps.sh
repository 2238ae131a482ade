#!/bin/sh
# Installs the Debian packages that building and playing need, on Debian 12 and 13 alike: every
# name here exists on both. Does nothing when all are there. Installing is the only change it
# makes to the machine, but for --test, which also gives root subordinate ids (below).
# --quick: also those of the quick tests: GoogleTest; Xvfb, xdpyinfo (x11-utils) to see it answer
#   and xdotool for input, the XFIXES headers to see the pointer, sox to measure the sound,
#   ALSA's plugins for the sound server's client as a desktop routes sound to it.
# --check: also those of the full check: Google Benchmark; desktop-file-utils and appstream to
#   check the desktop files; clang and the libFuzzer runtime of that clang (libclang-rt-dev
#   follows the default clang's version).
# --test: also those of the release checks: git, mmdebstrap, autopkgtest, piuparts, reprotest and
#   diffoscope for the package and the play command on fresh Debian 12 and 13 roots;
#   qemu-user-static, binfmt-support and arch-test for the other architectures' roots. And, once,
#   a range of subordinate user and group ids for root in /etc/subuid and /etc/subgid, which
#   autopkgtest's unshare testbed maps its users to.
set -e
mode="${1:-}"
case "$mode" in
    ""|--quick|--check|--test) ;;
    *) echo "usage: scripts/deps.sh [--quick|--check|--test]" >&2; exit 2 ;;
esac
need="cmake g++ make pkg-config liballegro4-dev libx11-dev libasound2-dev freepats"
if [ -n "$mode" ]; then
    need="$need libgtest-dev xvfb x11-utils xdotool libxfixes-dev sox libasound2-plugins"
fi
if [ "$mode" = "--check" ] || [ "$mode" = "--test" ]; then
    need="$need libbenchmark-dev clang libclang-rt-dev desktop-file-utils appstream"
fi
if [ "$mode" = "--test" ]; then
    need="$need git mmdebstrap autopkgtest piuparts reprotest diffoscope-minimal uidmap"
    need="$need qemu-user-static binfmt-support arch-test"
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi
as_root() {
    $sudo "$@"
}

# autopkgtest-virt-unshare maps the testbed's users onto the subordinate ids of the user that
# runs it (root here, through sudo otherwise): 65536 of them, from 1000000 on, where no account
# of this machine lives, are given to root once.
subordinate_ids() {
    for file in /etc/subuid /etc/subgid; do
        grep -q '^root:' "$file" 2>/dev/null && continue
        echo "deps.sh: giving root the subordinate ids 1000000 to 1065535 in $file (for autopkgtest's testbeds)"
        echo 'root:1000000:65536' | as_root tee -a "$file" >/dev/null
    done
}
[ "$mode" != "--test" ] || subordinate_ids

missing=""
for package in $need; do
    dpkg-query -W -f='${Status}\n' "$package" 2>/dev/null | grep -q 'install ok installed' || missing="$missing $package"
done
[ -z "$missing" ] && exit 0
if [ -n "$sudo" ] && ! command -v sudo >/dev/null 2>&1; then
    echo "deps.sh: installing$missing needs root: run this as root, or install sudo" >&2
    exit 1
fi
echo "Installing:$missing"
as_root apt-get update -q
as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $missing
