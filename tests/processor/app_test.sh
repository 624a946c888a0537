#!/usr/bin/env bash
# Starts the built standalone app on a private X server, checks that its window appears with
# the right title, closes it as a user would (a click on the window's close button) and
# checks that it exits with status 0 within 10 s, having written its settings file.
#
# usage: app_test.sh <path to the app executable> <folder for the screenshot>
set -euo pipefail

app=$1
outDir=${2:-.}
here=$(cd "$(dirname "$0")" && pwd)
title="MIRANEL Rirudozi"

fail() { echo "FAIL: $*" >&2; exit 1; }

for tool in Xvfb xdotool import; do
    if ! command -v "$tool" >/dev/null; then
        echo "$tool is missing; installing what the tests need"
        "$here/../../scripts/deps.sh"
        break
    fi
done

[ -x "$app" ] || fail "no executable at $app"

work=$(mktemp -d)
xvfbPid=""
appPid=""
cleanup() {
    [ -n "$appPid" ] && kill "$appPid" 2>/dev/null || true
    [ -n "$xvfbPid" ] && kill "$xvfbPid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# Xvfb picks a free display number itself and reports it through -displayfd.
exec 3> "$work/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp > "$work/xvfb.log" 2>&1 &
xvfbPid=$!
exec 3>&-
for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.1
done
[ -s "$work/display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=":$(head -n1 "$work/display")"

# A home of its own, so the settings file is this run's and nobody else's.
export HOME="$work/home"
mkdir -p "$HOME"
settings="$HOME/.config/$title.settings"

"$app" > "$work/app.log" 2>&1 &
appPid=$!

window=""
for _ in $(seq 100); do
    window=$(xdotool search --onlyvisible --name "^$title\$" 2>/dev/null | head -n1 || true)
    [ -n "$window" ] && break
    kill -0 "$appPid" 2>/dev/null || fail "the app exited before showing a window: $(cat "$work/app.log")"
    sleep 0.1
done
[ -n "$window" ] || fail "no window titled \"$title\" within 10 s"

name=$(xdotool getwindowname "$window")
[ "$name" = "$title" ] || fail "window title is \"$name\""
echo "window $window \"$name\" on $DISPLAY"

sleep 1 # let the first paint land before the screenshot
import -window root "$outDir/app_window.png" || true

# The host draws its own title bar here (there is no window manager); its close button is the
# right-most one, a title-bar height square at the top right corner.
eval "$(xdotool getwindowgeometry --shell "$window")"
xdotool mousemove $((X + WIDTH - 20)) $((Y + 14)) click 1

status=""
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

[ -f "$settings" ] || fail "no settings file at $settings"
grep -q 'name="filterState"' "$settings" || fail "the settings file holds no plug-in state"
grep -q 'name="windowX"' "$settings" || fail "the settings file holds no window position"
echo "exit status 0, settings written to $settings"
