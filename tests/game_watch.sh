# game_watch.sh -- how every script watches a game it started (source it, after the build's
# layout.sh, which gives the window's title and the Exit zone; needs DISPLAY and xdotool). Each
# function looks every tenth of a second, gives up once the seconds it is given have passed on
# the clock (a loaded machine, where each look takes longer, stretches no deadline), and gives
# up at once when the game's process has ended. A process PID is a child of the calling shell.
#   find_game_window PID SECONDS   sets `window` to the game's window (its title, its process)
#   title_shows PROBE DATAFILE     the window shows the title picture of DATAFILE, every pixel,
#                                  as PROBE (the build's tests/title_probe) reads it
#   music_reaches WAV PID SECONDS  the music reached the WAV file that tests/sound_to_file.asoundrc
#                                  writes: a sample other than silence after the 44-byte header
#   end_by_exit_zone WINDOW PID    holds the left button on the title's Exit zone until PID ends,
#                                  and sets `status` to its exit status
# Each returns 1 and leaves a reason in `watch_failure` when what it waits for does not come.

# watch_until SECONDS, then watch_past: whether SECONDS have passed since, by the clock. The clock
# counts whole seconds, so a wait lasts between SECONDS and one second more.
watch_until() {
    watch_deadline=$(($(date +%s) + $1))
}
watch_past() {
    [ "$(date +%s)" -gt "$watch_deadline" ]
}

find_game_window() {
    window=""
    watch_until "$2"
    while [ -z "$window" ]; do
        if ! kill -0 "$1" 2>/dev/null; then
            watch_failure="the game ended before its window showed"
            return 1
        fi
        if watch_past; then
            watch_failure="no window after $2 seconds"
            return 1
        fi
        window=$(xdotool search --pid "$1" --name "$WINDOW_TITLE_PATTERN" 2>/dev/null | head -n 1) || true
        [ -n "$window" ] || sleep 0.1
    done
}

title_shows() {
    if ! watch_failure=$("$1" "$2" "$window" 2>&1); then
        watch_failure="the window does not show the title picture: $watch_failure"
        return 1
    fi
}

music_reaches() {
    watch_until "$3"
    until [ -f "$1" ] && [ "$(tail -c +45 "$1" | tr -d '\000' | head -c 1 | wc -c)" -eq 1 ]; do
        if ! kill -0 "$2" 2>/dev/null; then
            watch_failure="the game ended before its music played"
            return 1
        fi
        if watch_past; then
            watch_failure="the music is silent after $3 seconds"
            return 1
        fi
        sleep 0.1
    done
}

# The zone acts while the button is held inside it, and the title screen centres the pointer
# when it appears, so the pointer is brought back onto Exit while the button is down.
end_by_exit_zone() {
    xdotool mousedown 1
    watch_until 30
    while kill -0 "$2" 2>/dev/null; do
        if watch_past; then
            xdotool mouseup 1
            watch_failure="the Exit zone did not end the game in 30 seconds"
            return 1
        fi
        xdotool mousemove --window "$1" "$EXIT_X" "$EXIT_Y" 2>/dev/null || true
        sleep 0.1
    done
    xdotool mouseup 1
    status=0
    wait "$2" || status=$?
}
