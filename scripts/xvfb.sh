# xvfb.sh -- start_xvfb and stop_xvfb: a private virtual X display for tests (source it).
# Xvfb picks a free display number itself and writes it to -displayfd once it accepts clients,
# so two scripts starting at once never take the same number and nothing waits on a clock (the
# tests' C++ harness starts its servers the same way).
start_xvfb() {
    xvfb_dir=$(mktemp -d)
    mkfifo "$xvfb_dir/number"
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$xvfb_dir/number" >/dev/null 2>&1 &
    XVFB_PID=$!
    # The read ends at the server's line, or empty when the server ended without one.
    read -r number < "$xvfb_dir/number" || true
    rm -rf "$xvfb_dir"
    if [ -z "$number" ]; then
        echo "xvfb: the virtual display did not start (is the package xvfb installed?)" >&2
        XVFB_PID=""
        return 1
    fi
    export DISPLAY=":$number"
}

stop_xvfb() {
    [ -n "${XVFB_PID:-}" ] || return 0
    kill "$XVFB_PID" 2>/dev/null
    wait "$XVFB_PID" 2>/dev/null || true
    XVFB_PID=""
}
