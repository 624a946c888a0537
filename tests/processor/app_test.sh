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

source "$here/../common/app_session.sh"
requireTools Xvfb xdotool import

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

startXvfb 1280x800

startApp "$app"
settings="$HOME/.config/$title.settings"

name=$(xdotool getwindowname "$window")
[ "$name" = "$title" ] || fail "window title is \"$name\""
echo "window $window \"$name\" on $DISPLAY"

sleep 1 # let the first paint land before the screenshot
import -window root "$outDir/app_window.png" || true

closeAppWindow

[ -f "$settings" ] || fail "no settings file at $settings"
grep -q 'name="filterState"' "$settings" || fail "the settings file holds no plug-in state"
grep -q 'name="windowX"' "$settings" || fail "the settings file holds no window position"
echo "exit status 0, settings written to $settings"
