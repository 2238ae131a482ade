#!/bin/sh
# Builds and runs the tests on a virtual X display.
#   ./test.sh          the whole suite: the normal build with every test (the long ones and the
#                      README's commands in a clean clone too), the unit tests again under
#                      AddressSanitizer and UndefinedBehaviorSanitizer, a bounded coverage-guided
#                      fuzz run of the datafile path, then the play command on fresh Debian 12 and
#                      13 roots, and the Debian package through Debian's own tools there (lintian,
#                      reprotest, autopkgtest, piuparts), and the package cross-built for s390x and
#                      held against amd64's. Needs root (or sudo) and a Debian archive in apt's
#                      sources.
#   ./test.sh --quick  one build and the tests that need no root, no network, no sanitizer build
#                      and no long fuzz or soak run: the rules, the window tests, the start-up
#                      checks and the end-to-end play. QUICK_SUBSET, a ctest name pattern, runs
#                      only the tests it matches (the README's commands' own test uses it).
#   ./test.sh --archs  the package built and tested on every other kind of architecture: i386,
#                      arm64 and s390x.
# The tests are built in build, with BUILD_TESTING on whatever the folder held before (./play.sh
# builds in build-play), and every ctest run fails when it finds no test.
set -e
cd "$(dirname "$0")"
case "${1:-}" in
    "") mode=full ;;
    --quick) mode=quick ;;
    --archs) mode=archs ;;
    *) echo "usage: ./test.sh [--quick|--archs]" >&2; exit 2 ;;
esac
jobs="$(nproc)"

if [ "$mode" = archs ]; then
    sh scripts/deps.sh --test
    exec sh tests/arch_test.sh
fi

if [ "$mode" = quick ]; then
    sh scripts/deps.sh --quick
    cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON >/dev/null
    cmake --build build -j "$jobs"
    . scripts/xvfb.sh
    start_xvfb
    trap stop_xvfb EXIT
    status=0
    (cd build && ctest --output-on-failure --no-tests=error -j "$jobs" -L 'unit|e2e' -LE 'soak|fuzz' \
                       ${QUICK_SUBSET:+-R "$QUICK_SUBSET"}) || status=1
    exit $status
fi

# The fresh roots come last; whether they can be made at all is known before anything else.
sh tests/fresh_machine_test.sh --check-before-install
sh scripts/deps.sh --test

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON -DBRIKOVANE_BENCH=ON >/dev/null
cmake --build build -j "$jobs"
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DBUILD_TESTING=ON -DBRIKOVANE_SANITIZE=ON >/dev/null
cmake --build build-sanitize -j "$jobs"
# zumbla.dat and patches.dat under clang's libFuzzer, through the check into the library built
# from its Debian source with the sanitizers (kept in build-fuzz after the first run): only the
# fuzzers and their seeds are built there.
cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DBUILD_TESTING=ON -DBRIKOVANE_FUZZ=ON \
      -DBRIKOVANE_BENCH=OFF >/dev/null
cmake --build build-fuzz -j "$jobs" --target fuzzers

# One private X server for the whole run; tests that need no display unset DISPLAY themselves.
. scripts/xvfb.sh
start_xvfb
trap stop_xvfb EXIT

status=0
(cd build && ctest --output-on-failure --no-tests=error -j "$jobs") || status=1
(cd build-sanitize && ctest --output-on-failure --no-tests=error -j "$jobs" -L unit) || status=1
(cd build-fuzz && ctest --output-on-failure --no-tests=error -L fuzz-coverage) || status=1
# The play command on fresh minimal Debian 12 and 13, with its own display; then the package.
sh tests/fresh_machine_test.sh build || status=1
sh tests/package_test.sh build/package || status=1
# One architecture of another kind, the strictest: big-endian s390x, cross-built (--archs runs
# the others too).
sh tests/arch_test.sh s390x || status=1
exit $status
