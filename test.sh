#!/bin/sh
# Builds and runs the whole test suite on a virtual X display: the normal build, then the
# unit tests again under AddressSanitizer and UndefinedBehaviorSanitizer, a bounded
# coverage-guided fuzz run of the datafile path, then the play command and the Debian
# package on a fresh Debian 12 root.
set -e
cd "$(dirname "$0")"
sh scripts/deps.sh --test
jobs="$(nproc)"

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRIKOVANE_BENCH=ON >/dev/null
cmake --build build -j "$jobs"
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DBRIKOVANE_SANITIZE=ON >/dev/null
cmake --build build-sanitize -j "$jobs"
# zumbla.dat and patches.dat under clang's libFuzzer, through the check into the library built
# from its Debian source with the sanitizers (kept in build-fuzz after the first run): only the
# fuzzers and their seeds are built there.
cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DBRIKOVANE_FUZZ=ON -DBRIKOVANE_BENCH=OFF >/dev/null
cmake --build build-fuzz -j "$jobs" --target fuzzers

# One private X server for the whole run; tests that need no display unset DISPLAY themselves.
. scripts/xvfb.sh
start_xvfb
trap stop_xvfb EXIT

status=0
(cd build && ctest --output-on-failure -j "$jobs") || status=1
(cd build-sanitize && ctest --output-on-failure -j "$jobs" -L unit) || status=1
(cd build-fuzz && ctest --output-on-failure -L fuzz-coverage) || status=1
# The play command and the Debian package on a fresh minimal Debian 12, with its own display.
sh tests/fresh_machine_test.sh build || status=1
exit $status
