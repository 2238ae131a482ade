#!/bin/sh
# readme_commands_test.sh -- a new user's first steps: in a clean clone, the README's first two
# commands in the README's order, ./play.sh and then ./test.sh --quick. The game that play.sh
# starts must show its title and end with status 0 on Exit; the quick test run after it must
# build its tests, run them and pass. A run that finds no test is a failure.
# Usage: readme_commands_test.sh <build dir>   (needs Xvfb, xdotool, git, and the build's
#        tests/title_probe and layout.sh; the game shows on a private display of its own)
# QUICK_SUBSET (a ctest name pattern) narrows what the quick run runs, to keep this test short;
# the quick run still configures and builds everything it would.
set -eu
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
. "$build/layout.sh"
. "$source_dir/tests/game_watch.sh"
. "$source_dir/scripts/xvfb.sh"
work=$(mktemp -d)
game=""
trap '[ -z "$game" ] || kill "$game" 2>/dev/null; stop_xvfb; rm -rf "$work"' EXIT
start_xvfb
fail() { echo "readme_commands_test: $*" >&2; exit 1; }

# The commands as the README shows them: indented lines that start a script of the checkout.
commands=$(sed -n 's/^    \(\.\/.*\)$/\1/p' "$source_dir/README.md" | head -n 2)
[ "$commands" = "$(printf './play.sh\n./test.sh --quick')" ] ||
    fail "the README's first two commands are not ./play.sh then ./test.sh --quick: $(echo $commands)"

git clone -q "$source_dir" "$work/clone"
git -C "$work/clone" checkout -q --detach "$(git -C "$source_dir" rev-parse HEAD)"
cd "$work/clone"

./play.sh >"$work/play.log" 2>&1 &
game=$!
find_game_window "$game" 1200 || fail "./play.sh: $watch_failure: $(tail -n 20 "$work/play.log")"
title_shows "$build/tests/title_probe" build-play/zumbla.dat || fail "./play.sh: $watch_failure"
end_by_exit_zone "$window" "$game" || fail "./play.sh: $watch_failure"
game=""
[ "$status" -eq 0 ] || fail "./play.sh: the game ended with status $status"

status=0
QUICK_SUBSET="${QUICK_SUBSET:-}" ./test.sh --quick >"$work/test.log" 2>&1 || status=$?
# The failures gtest reported, with their lines, then the summary: the log goes with the clone.
[ "$status" -eq 0 ] || fail "./test.sh --quick after ./play.sh ended with status $status:
$(grep -E -A 6 '^[^ ]*:[0-9]+: Failure$' "$work/test.log" | head -n 60)
$(tail -n 20 "$work/test.log")"
ran=$(sed -n 's/^[0-9]*% tests passed, 0 tests failed out of \([0-9]*\)$/\1/p' "$work/test.log")
[ -n "$ran" ] && [ "$ran" -gt 0 ] ||
    fail "./test.sh --quick after ./play.sh ran no test: $(tail -n 20 "$work/test.log")"
echo "readme_commands_test: ./play.sh showed the title and ended on Exit; ./test.sh --quick then ran $ran tests and passed"
