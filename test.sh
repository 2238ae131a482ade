#!/bin/sh
# Builds and runs the tests on a virtual X display.
#   ./test.sh          the whole suite: the normal build, then the unit tests again under
#                      AddressSanitizer and UndefinedBehaviorSanitizer, a bounded coverage-guided
#                      fuzz run of the datafile path, then the play command and the Debian package
#                      on fresh Debian 12 and 13 roots, with the package built twice and compared.
#                      Needs root (or sudo), debootstrap and a Debian archive in apt's sources.
#   ./test.sh --quick  one build and the tests that need no root, no network, no sanitizer build
#                      and no long fuzz or soak run: the rules, the window tests, the start-up
#                      checks and the end-to-end play.
set -e
cd "$(dirname "$0")"
case "${1:-}" in
    "") quick=no ;;
    --quick) quick=yes ;;
    *) echo "usage: ./test.sh [--quick]" >&2; exit 2 ;;
esac
jobs="$(nproc)"

if [ "$quick" = yes ]; then
    sh scripts/deps.sh --quick
    cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build build -j "$jobs"
    . scripts/xvfb.sh
    start_xvfb
    trap stop_xvfb EXIT
    status=0
    (cd build && ctest --output-on-failure -j "$jobs" -L 'unit|e2e' -LE 'soak|fuzz') || status=1
    exit $status
fi

# The fresh-machine part comes last; whether it can run at all is known before anything else.
sh tests/fresh_machine_test.sh --check-before-install
sh scripts/deps.sh --test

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
# The play command and the Debian package on fresh minimal Debian 12 and 13, with its own display.
sh tests/fresh_machine_test.sh build || status=1
exit $status
