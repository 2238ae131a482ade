#!/bin/sh
# Builds the game (installing what it needs on Debian) and starts it from the folder that
# holds zumbla.dat and patches.dat.
set -e
cd "$(dirname "$0")"
sh scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build build -j "$(nproc)"
cd build
exec ./brikovane
