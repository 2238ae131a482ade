# exit_zone.sh -- end_by_exit_zone WINDOW PID (source it with `build` set to the build folder,
# whose layout.sh gives the zone and the window's title; needs DISPLAY and xdotool): holds the
# left button on the Exit zone of the title screen in WINDOW until the process PID, a child of
# this shell, ends, lets go, and sets `status` to its exit status. The zone acts while the
# button is held inside it, and the title screen centres the pointer when it appears, so the
# pointer is brought back onto Exit while the button is down. Returns 1 if the process is
# still running after 30 seconds.
. "$build/layout.sh"

end_by_exit_zone() {
    xdotool mousedown 1
    tries=0
    while kill -0 "$2" 2>/dev/null; do
        tries=$((tries + 1))
        if [ "$tries" -ge 300 ]; then
            xdotool mouseup 1
            return 1
        fi
        xdotool mousemove --window "$1" "$EXIT_X" "$EXIT_Y" 2>/dev/null || true
        sleep 0.1
    done
    xdotool mouseup 1
    status=0
    wait "$2" || status=$?
}
