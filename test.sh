#!/bin/sh
# Builds and runs the tests on a virtual X display, in tiers by purpose:
#   ./test.sh --quick    before a commit: one build, then the rules, the window tests, the start-up
#                        checks, the end-to-end play and the fuzzers' kept findings. No root once
#                        the packages are there. QUICK_SUBSET, a ctest name pattern, runs only the
#                        tests it matches (the README's commands' own test uses it).
#   ./test.sh --check    the full check without root: the quick run's tests and the soak, start-up
#                        fuzz and desktop-file tests in the normal build, the unit tests again
#                        under AddressSanitizer and UndefinedBehaviorSanitizer, and a bounded
#                        coverage-guided fuzz run of zumbla.dat and patches.dat into a sanitized
#                        copy of the library (its source fetched by apt into the build folder).
#   ./test.sh --release  the release gates, as root (or through sudo): the hundred starts, a
#                        container's namespaces, the README's commands in a clean clone, the play
#                        command on fresh Debian 12 and 13 roots, the Debian package through
#                        Debian's own tools there (lintian, reprotest, autopkgtest, piuparts), and
#                        the package cross-built for s390x and held against amd64's. Needs a Debian
#                        archive in apt's sources. It gives root subordinate ids in /etc/subuid and
#                        /etc/subgid, and mounts binfmt_misc and enables qemu's s390x format there,
#                        each said in one line before it happens.
#   ./test.sh            all of it, as CI runs it: --check, then --release.
#   ./test.sh --archs    the package built and tested on every other kind of architecture: i386,
#                        arm64 and s390x (root; binfmt_misc as in --release).
# Every tier installs the packages it needs first (through sudo when not root): the only change
# to the machine the quick run and the full check make. The tests are built in build (the
# sanitizer build in build-sanitize, the fuzzers in build-fuzz; ./play.sh builds in build-play),
# and every ctest run fails when it finds no test.
set -e
cd "$(dirname "$0")"
case "${1:-}" in
    "") mode=all ;;
    --quick) mode=quick ;;
    --check) mode=check ;;
    --release) mode=release ;;
    --archs) mode=archs ;;
    *) echo "usage: ./test.sh [--quick|--check|--release|--archs]" >&2; exit 2 ;;
esac
jobs="$(nproc)"

if [ "$mode" = archs ]; then
    sh scripts/deps.sh --test
    exec sh tests/arch_test.sh
fi

# Whether the fresh roots can be made at all is known before anything else is built.
case "$mode" in
    quick) sh scripts/deps.sh --quick ;;
    check) sh scripts/deps.sh --check ;;
    *) sh tests/fresh_machine_test.sh --check-before-install
       sh scripts/deps.sh --test ;;
esac

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON \
      -DBRIKOVANE_BENCH=$([ "$mode" = quick ] && echo OFF || echo ON) >/dev/null
cmake --build build -j "$jobs"
if [ "$mode" = check ] || [ "$mode" = all ]; then
    cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DBUILD_TESTING=ON -DBRIKOVANE_SANITIZE=ON >/dev/null
    cmake --build build-sanitize -j "$jobs"
    # zumbla.dat and patches.dat under clang's libFuzzer, through the check into the library built
    # from its Debian source with the sanitizers (kept in build-fuzz after the first run): only the
    # fuzzers and their seeds are built there.
    cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DBUILD_TESTING=ON -DBRIKOVANE_FUZZ=ON \
          -DBRIKOVANE_BENCH=OFF >/dev/null
    cmake --build build-fuzz -j "$jobs" --target fuzzers
fi

# One private X server for the whole run; tests that need no display unset DISPLAY themselves.
. scripts/xvfb.sh
start_xvfb
trap stop_xvfb EXIT

status=0
run_ctest() {
    (cd "$1" && shift && ctest --output-on-failure --no-tests=error "$@") || status=1
}
case "$mode" in
    quick) run_ctest build -j "$jobs" -L 'unit|e2e|findings' -LE 'soak|fuzz' ${QUICK_SUBSET:+-R "$QUICK_SUBSET"} ;;
    check) run_ctest build -j "$jobs" -LE 'long|scripts|root' ;;
    release) run_ctest build -j "$jobs" -L 'long|scripts|root' ;;
    all) run_ctest build -j "$jobs" ;;
esac
if [ "$mode" = check ] || [ "$mode" = all ]; then
    run_ctest build-sanitize -j "$jobs" -L 'unit|findings'
    run_ctest build-fuzz -L fuzz-coverage
fi
if [ "$mode" = release ] || [ "$mode" = all ]; then
    # The play command on fresh minimal Debian 12 and 13, with its own display; then the package.
    sh tests/fresh_machine_test.sh build || status=1
    sh tests/package_test.sh build/package || status=1
    # One architecture of another kind, the strictest: big-endian s390x, cross-built (--archs runs
    # the others too).
    sh tests/arch_test.sh s390x || status=1
fi
exit $status
