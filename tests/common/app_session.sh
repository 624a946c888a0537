# Shared steps for the tests that run the built standalone app on a private X server.
# Sourced by a test script that defines `fail`, has set `work` (a scratch folder) and `title`,
# and keeps `xvfbPid` and `appPid` for its own clean-up.

# Installs the test tools when any of them is missing.
requireTools() {
    local here
    here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
    for tool in "$@"; do
        if ! command -v "$tool" >/dev/null; then
            echo "$tool is missing; installing what the tests need"
            "$here/../../scripts/deps.sh"
            return
        fi
    done
}

# A private X server of the given size (WxH); Xvfb picks a free display number itself and
# reports it through -displayfd. Exports DISPLAY.
startXvfb() {
    exec 3> "$work/display"
    Xvfb -displayfd 3 -screen 0 "$1x24" -nolisten tcp > "$work/xvfb.log" 2>&1 &
    xvfbPid=$!
    exec 3>&-
    for _ in $(seq 100); do
        [ -s "$work/display" ] && break
        sleep 0.1
    done
    [ -s "$work/display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
    export DISPLAY=":$(head -n1 "$work/display")"
}

# Starts the app with a home of its own (so no settings or state of anybody else's come in)
# and waits up to 10 s for its window; sets `window`.
startApp() {
    export HOME="$work/home"
    mkdir -p "$HOME"
    "$1" > "$work/app.log" 2>&1 &
    appPid=$!
    window=""
    for _ in $(seq 100); do
        window=$(xdotool search --onlyvisible --name "^$title\$" 2>/dev/null | head -n1 || true)
        [ -n "$window" ] && return
        kill -0 "$appPid" 2>/dev/null || fail "the app exited before showing a window: $(cat "$work/app.log")"
        sleep 0.1
    done
    fail "no window titled \"$title\" within 10 s"
}

# Closes the window as a user would and expects the app to exit with status 0 within 10 s.
# The host draws its own title bar here (there is no window manager); its close button is the
# right-most one, a title-bar height square at the top right corner.
closeAppWindow() {
    eval "$(xdotool getwindowgeometry --shell "$window")"
    xdotool mousemove $((X + WIDTH - 20)) $((Y + 14)) click 1
    local status=""
    for _ in $(seq 100); do
        if ! kill -0 "$appPid" 2>/dev/null; then
            set +e
            wait "$appPid"
            status=$?
            set -e
            appPid=""
            break
        fi
        sleep 0.1
    done
    [ -n "$status" ] || fail "the app was still running 10 s after its window was closed"
    [ "$status" -eq 0 ] || fail "the app exited with status $status: $(cat "$work/app.log")"
}
