#!/bin/sh
# package_test.sh -- the Debian package as Debian checks the packages of its archive, on Debian 12
# (bookworm) and 13 (trixie) one after the other, each from a fresh root that mmdebstrap makes
# from the Debian archive this machine's apt uses:
#   - built in that root with its tests (dpkg-buildpackage), without a compiler warning;
#   - that release's lintian at a sponsor's level (-I -E --pedantic): no tag left unless it is
#     overridden with its reason in debian/;
#   - reprotest: built once more with its environment varied, and diffoscope shows whatever
#     differs from the first build;
#   - autopkgtest: debian/tests against the built packages in a fresh testbed of that root
#     (autopkgtest-virt-unshare);
#   - piuparts: installed, removed and purged in a fresh root, leaving no trace.
# Usage: package_test.sh WORK_DIR [release...]   (releases: bookworm trixie, the default)
#        package_test.sh --check   says in one line, with status 1, what it lacks to run
# Needs root (or sudo), mmdebstrap, autopkgtest, piuparts and git (scripts/deps.sh --test), and a
# Debian archive in apt's sources. It tests the last commit: uncommitted changes are left out.
# The logs and the packages stay in WORK_DIR/<release>.
set -eu
source_dir=$(cd "$(dirname "$0")/.." && pwd)
. "$source_dir/tests/fresh_root.sh"

case "${1:-}" in
    --check) check_fresh_roots mmdebstrap autopkgtest piuparts git; exit ;;
esac
[ $# -ge 1 ] || { echo "usage: package_test.sh WORK_DIR [release...] | --check" >&2; exit 2; }
check_fresh_roots mmdebstrap autopkgtest piuparts git || exit 1
[ "$(id -u)" -eq 0 ] || exec sudo sh "$0" "$@"

mkdir -p "$1"
work=$(cd "$1" && pwd)
shift
releases=${*:-bookworm trixie}
commit=$(git -C "$source_dir" rev-parse HEAD)
started=$(date +%s)
tool="package_test"
trap remove_root EXIT
trap 'exit 1' INT TERM HUP

test_release() {
    release=$1
    release_started=$(date +%s)
    out="$work/$release"
    rm -rf "$out"
    mkdir -p "$out"
    log="$out/log"
    tarball="$out/root.tar.gz"

    say "mmdebstrap $release from $mirror"
    mmdebstrap --variant=apt "$release" "$tarball" "$mirror" >>"$log" 2>&1 || fail "mmdebstrap failed"
    # The root for the build, and a clean clone for autopkgtest, which takes the tests from it.
    make_root "$tarball"
    clone "$root/build/source"
    clone "$out/source"

    say "dpkg-buildpackage -us -uc in the fresh root, with the build dependencies and tests"
    in_root 'cd /build/source && apt-get update -q && apt-get build-dep -y -q ./' || fail "apt-get build-dep failed"
    build_started=$(wc -l < "$log")
    # No network: the tests' X servers stay private, and the build fetches nothing.
    in_root 'cd /build/source && dpkg-buildpackage -us -uc -b -Jauto' --net || fail "the package did not build"
    warnings=$(tail -n +"$build_started" "$log" | grep -c ': warning: ') || true
    [ "$warnings" -eq 0 ] || fail "the compiler warned $warnings times in the package build (': warning: ' in $log)"
    cp "$root"/build/*.deb "$root"/build/*.changes "$root"/build/*.buildinfo "$out/"
    say "built with its tests: $(cd "$out" && echo *.deb)"

    in_root 'apt-get install -y -q --no-install-recommends lintian' || fail "apt-get install lintian failed"
    lintian_version=$(chroot "$root" dpkg-query -W -f='${Version}' lintian)
    in_root 'cd /build && lintian -I -E --pedantic --fail-on error,warning,info,pedantic,experimental *.changes' ||
        fail "lintian $lintian_version finds tags that are neither mended nor overridden"
    say "lintian $lintian_version -I -E --pedantic: no tag left"

    # reprotest builds once more, with its environment varied and without the tests (which must
    # not change the packages either), and compares with the build above. Left out: fileordering
    # (disorderfs needs FUSE, which a root without a kernel of its own lacks), user_group (it
    # needs a second build user) and domain_host (its unshare -r makes a user namespace, which
    # the kernel refuses to a chrooted process). Every other variation applies.
    in_root 'apt-get install -y -q --no-install-recommends reprotest diffoscope-minimal faketime locales-all' ||
        fail "apt-get install reprotest failed"
    # Laid out as reprotest lays out its own builds: it copies "../*.deb" from a folder it names
    # source-root, which is left empty beside them, and diffoscope compares the listings too.
    mkdir -p "$root/build/control/source-root"
    cp "$root"/build/*.deb "$root/build/control/"
    say "reprotest: a second build with its environment varied"
    in_root 'cd /build/source && reprotest --verbosity=1 --vary=-fileordering,-user_group,-domain_host \
                 --control-build=/build/control --store-dir=/build/reprotest \
                 -c "DEB_BUILD_OPTIONS=nocheck dpkg-buildpackage -us -uc -b -Jauto" . "../*.deb" -- null' --net ||
        fail "reprotest: the two builds differ (diffoscope shows how in $log)"
    say "reprotest: the two builds are the same, byte for byte"
    remove_root

    # The root holds no package lists: -U fetches them before the tests' packages install.
    say "autopkgtest in a fresh testbed"
    autopkgtest -U --output-dir "$out/autopkgtest" "$out"/*.deb "$out/source" -- \
        unshare --release "$release" --tarball "$tarball" >>"$log" 2>&1 || fail "autopkgtest failed"
    say "autopkgtest passed"

    # Debian 13's debconf leaves its own scratch folder, /var/cache/debconf/tmp.ci, behind once
    # any package with a config script (of the dependencies, not ours: these packages have none)
    # is installed; this host's piuparts does not know it yet, and takes it for a package's trace.
    say "piuparts: install, remove and purge in a fresh root"
    piuparts --distribution="$release" --mirror="$mirror main" --basetgz="$tarball" \
        --ignore=/var/cache/debconf/tmp.ci/ --tmpdir="$out" "$out"/*.deb >>"$log" 2>&1 ||
        fail "piuparts failed"
    say "piuparts passed"
    rm -f "$tarball"
    say "passed in $(( $(date +%s) - release_started )) s"
}

mirror=$(debian_mirror)
echo "package_test: testing commit $commit"
for name in $releases; do
    test_release "$name"
done
release="all"
say "passed"
