#!/bin/sh
# fresh_machine_test.sh -- the play command on machines that have nothing yet, Debian 12
# (bookworm) and Debian 13 (trixie) one after the other: in a minimal root of each, made by
# mmdebstrap from the Debian archive this machine's apt uses, a clone of this checkout must
# install what it needs, build and start with ./play.sh, show its title, and end with status 0
# on Exit; then ./test.sh's packages must install there. The package itself is checked by
# Debian's own tools (tests/package_test.sh).
# Usage: fresh_machine_test.sh <build dir> [release...]   (releases: bookworm trixie, the default)
#        fresh_machine_test.sh --check   says in one line, with status 1, what it lacks to run
#        fresh_machine_test.sh --check-before-install   the same, but for the packages that
#            scripts/deps.sh --test installs
# Needs root (or sudo), mmdebstrap, git, Xvfb, xdotool, and <build dir>'s tests/title_probe and
# layout.sh. It tests the last commit: uncommitted changes are left out.
set -eu
source_dir=$(cd "$(dirname "$0")/.." && pwd)
tool="fresh_machine_test"
. "$source_dir/tests/fresh_root.sh"

case "${1:-}" in
    --check) check_fresh_roots mmdebstrap git; exit ;;
    --check-before-install) check_fresh_roots; exit ;;
esac
[ $# -ge 1 ] || { echo "usage: fresh_machine_test.sh <build dir> [release...] | --check" >&2; exit 2; }
check_fresh_roots mmdebstrap git || exit 1
[ "$(id -u)" -eq 0 ] || exec sudo sh "$0" "$@"

build=$(cd "$1" && pwd)
shift
releases=${*:-bookworm trixie}
probe="$build/tests/title_probe"
[ -x "$probe" ] || { echo "$tool: $probe is not built" >&2; exit 1; }
. "$source_dir/scripts/xvfb.sh"
. "$build/layout.sh"
. "$source_dir/tests/game_watch.sh"
mkdir -p "$build/Testing"
commit=$(git -C "$source_dir" rev-parse HEAD)
started=$(date +%s)
game=""
cleanup() {
    set +e   # every step runs, whatever the one before it returned
    [ -z "$game" ] || { kill "$game"; wait "$game"; }
    remove_root
    stop_xvfb
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

test_release() {
    release=$1
    release_started=$(date +%s)
    log="$build/Testing/fresh_machine_$release.log"
    : > "$log"
    tarball="$build/Testing/fresh_machine_$release.tar"
    say "mmdebstrap --variant=minbase $release from $mirror"
    mmdebstrap --variant=minbase "$release" "$tarball" "$mirror" >>"$log" 2>&1 || fail "mmdebstrap failed"
    make_root "$tarball"
    rm -f "$tarball"
    say "Debian $(cat "$root/etc/debian_version")"
    clone "$root/root/brikovane"

    say "./play.sh in the fresh root: installs what it needs, builds, starts the game"
    # The game keeps the id of this background job: each step execs the next.
    (in_root_exec=yes; in_root 'cd /root/brikovane && exec ./play.sh') &
    game=$!
    # A build comes first: an hour at most.
    find_game_window "$game" 3600 || fail "$watch_failure"
    title_shows "$probe" "$root/root/brikovane/build-play/zumbla.dat" || fail "$watch_failure"
    say "the title picture shows"
    end_by_exit_zone "$window" "$game" || fail "$watch_failure"
    game=""
    [ "$status" -eq 0 ] || fail "the game ended with status $status"
    say "Exit ended the game with status 0"

    in_root 'cd /root/brikovane && sh scripts/deps.sh --test' || fail "scripts/deps.sh --test failed"
    say "./test.sh's packages install"
    remove_root
    say "passed in $(( $(date +%s) - release_started )) s"
}

mirror=$(debian_mirror)
[ -z "$(git -C "$source_dir" status --porcelain --untracked-files=no)" ] ||
    echo "$tool: note: the checkout has uncommitted changes; the clones hold the last commit"
echo "$tool: testing commit $commit"
start_xvfb
for name in $releases; do
    test_release "$name"
done
release="all"
say "passed"
