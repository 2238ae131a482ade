#!/bin/sh
# Builds the game (installing what it needs on Debian) and starts it from the folder that
# holds zumbla.dat and patches.dat. It builds in build-play, a folder of its own: the test
# command's build folder keeps its tests whatever this one is configured with.
set -e
cd "$(dirname "$0")"
sh scripts/deps.sh
cmake -S . -B build-play -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build build-play -j "$(nproc)"
cd build-play
exec ./brikovane
