#!/bin/sh
# Installs the Debian packages that building and playing need; with --test, also those the
# test suite, the end-to-end tests and the benchmarks need. Does nothing when all are there.
# --test: GoogleTest and Google Benchmark; Xvfb, xdpyinfo (x11-utils) to see it answer and
# xdotool for input, the XFIXES headers to see the pointer, sox to measure the sound;
# desktop-file-utils and appstream to check the desktop files; debootstrap,
# git and lintian for the fresh-machine test; clang and libFuzzer's runtime for the fuzzer.
set -e
need="cmake g++ make pkg-config liballegro4-dev libx11-dev libasound2-dev freepats"
if [ "${1:-}" = "--test" ]; then
    need="$need libgtest-dev libbenchmark-dev clang libclang-rt-14-dev xvfb x11-utils xdotool libxfixes-dev sox desktop-file-utils appstream debootstrap git lintian"
fi
missing=""
for package in $need; do
    dpkg-query -W -f='${Status}\n' "$package" 2>/dev/null | grep -q 'install ok installed' || missing="$missing $package"
done
[ -z "$missing" ] && exit 0
echo "Installing:$missing"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
$sudo apt-get update -q
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends $missing
