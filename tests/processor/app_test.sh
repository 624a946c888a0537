#!/usr/bin/env bash
# Starts the built standalone app on a private X server, checks that its window appears with
# the right title, closes it as a user would (a click on the window's close button) and
# checks that it exits with status 0 within 10 s, having written its settings file. Then it
# starts the app again on a last state that it cannot read and checks the same.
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

# A last state the app cannot read, as a damaged or hostile settings file holds it: the app
# ignores it, starts as usual and saves its own state again on quitting. The value is
# MemoryBlock::toBase64Encoding of "VC2!", length 41, <MIRANEL><E base64:blob="-1."/></MIRANEL>
# and a NUL: JUCE's tree would decode that attribute into a block the size of all memory.
unreadable='50.VMjLgjB....OMkjTA4TQL4COEAhXgMWY1PiNhw1ah0iHsDiKh7hO77RSIIUPNUDS9..'
sed -i "s|name=\"filterState\" val=\"[^\"]*\"|name=\"filterState\" val=\"$unreadable\"|" "$settings"
grep -qF "$unreadable" "$settings" || fail "could not put the unreadable state into $settings"

startApp "$app"
echo "started again on an unreadable last state: window $window"
closeAppWindow

grep -q 'name="filterState"' "$settings" || fail "the settings file lost its plug-in state"
! grep -qF "$unreadable" "$settings" || fail "the unreadable state was saved again"
echo "exit status 0, its own state saved again"
