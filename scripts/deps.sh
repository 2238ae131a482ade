#!/bin/sh
# Installs the Debian packages that building and playing need; with --test, also those the
# test suite, the end-to-end tests and the benchmarks need. Does nothing when all are there.
set -e
need="cmake g++ make pkg-config liballegro4-dev libx11-dev libasound2-dev freepats"
if [ "${1:-}" = "--test" ]; then
    need="$need libgtest-dev libbenchmark-dev clang libclang-rt-14-dev xvfb xauth xdotool x11-utils x11-apps imagemagick sox alsa-utils"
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
