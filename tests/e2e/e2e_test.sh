#!/usr/bin/env bash
# The app against the simulated board, worked as a user would: starts `rezu-sim --log`, starts
# the built app on a private X server, turns REZU CONTROL on, types the simulator's device path
# into the port field, clicks CONNECT, READ REZU, moves the "Glitch amount" slider, clicks
# START LINE-IN and closes the window. Then checks, from the simulator's record of requests,
# that the handshake, the read-back, the one register write and the line-in command arrived in
# that order on one connection, and saves a screenshot of the connected panel.
#
# Every wait is on something that can be seen (a line in the record, a colour on the screen),
# and a click that found its control not yet enabled is made again; the whole run takes a few
# seconds.
#
# usage: e2e_test.sh <app executable> <rezu-sim executable> <folder for the screenshots>
set -euo pipefail

app=$1
sim=$2
outDir=${3:-.}
here=$(cd "$(dirname "$0")" && pwd)
title="MIRANEL Rirudozi"

# The editor's fixed layout, in editor coordinates.
editorW=1180
editorH=760
background='#071018'
online='#00DFA2'  # the status line while the link is online
offline='#FFBA70' # and while it is not
panelX=20
panelY=125
statusArea="1140x25+$panelX+$((panelY + 34))"
rezuControl=(542 41)                                # REZU CONTROL (470, 24, 145, 34)
portField=(135 $((panelY + 15)))                    # (0, 0, 230, 30) in the panel
connectButton=($((panelX + 302)) $((panelY + 15)))  # (240, 0, 125, 30)
readButton=($((panelX + 437)) $((panelY + 15)))     # (375, 0, 125, 30)
lineInButton=($((panelX + 945)) $((panelY + 15)))   # (865, 0, 160, 30)
# "Glitch amount" (row 0): the slider at (6, 96 + 23, 264, 62) in the panel, its track above the
# 22 px text box. A quarter of the way along the track.
sliderX=$((panelX + 6 + 66))
sliderY=$((panelY + 96 + 23 + 20))

fail() {
    echo "FAIL: $*" >&2
    if [ -n "${log:-}" ] && [ -f "$log" ]; then
        echo "--- requests the simulator received:" >&2
        cat "$log" >&2
    fi
    exit 1
}

source "$here/../common/app_session.sh"
requireTools Xvfb xdotool import convert

[ -x "$app" ] || fail "no executable at $app"
[ -x "$sim" ] || fail "no executable at $sim"
mkdir -p "$outDir"

work=$(mktemp -d)
log="$work/requests.log"
xvfbPid=""
appPid=""
simPid=""
cleanup() {
    [ -n "$appPid" ] && kill "$appPid" 2>/dev/null || true
    [ -n "$simPid" ] && kill "$simPid" 2>/dev/null || true
    [ -n "$xvfbPid" ] && kill "$xvfbPid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# Polls `condition` (a command) every 0.1 s for up to `seconds`; returns its last status.
waitUntil() {
    local seconds=$1
    shift
    local tries=$((seconds * 10))
    for _ in $(seq "$tries"); do
        "$@" && return 0
        sleep 0.1
    done
    "$@"
}

# How many requests of one kind the simulator has received.
requests() { grep -c "^$1 " "$log" 2>/dev/null || true; }
atLeast() { [ "$(requests "$1")" -ge "$2" ]; }
# Writes to register 0 (the payload starts with its index, little-endian).
glitchWritten() { grep -q '^writeParam [0-9]* [0-9]* 0000' "$log"; }

shot() { import -window root "$work/screen.png"; }
# Pixels of `colour` (within a small tolerance, for anti-aliased text) in an area of the editor.
pixels() {
    convert "$work/screen.png" -crop "$(editorArea "$1")" +repage -fuzz 6% -fill white -opaque "$2" \
        -fill black +opaque white -format '%[fx:round(mean*w*h)]' info:
}
# An area given in editor coordinates (WxH+X+Y), as a crop geometry on the screen.
editorArea() {
    local size=${1%%+*} offset=${1#*+}
    echo "$size+$((${offset%%+*} + editorX))+$((${offset#*+} + editorY))"
}
statusShows() {
    shot
    [ "$(pixels "$statusArea" "$1")" -gt 20 ]
}
# The status line's pixels, as PPM (which carries no time stamps, unlike PNG).
statusLine() { convert "$work/screen.png" -crop "$(editorArea "$statusArea")" +repage "$work/$1.ppm"; }
statusChanged() {
    shot
    statusLine status
    ! cmp -s "$work/status.ppm" "$work/status-before.ppm"
}

click() { xdotool mousemove $((editorX + $1)) $((editorY + $2)) click 1; }

# Clicks until `condition` holds: a control still disabled when first clicked (the panel's
# 5 Hz tick enables it) gets the click again. Each click gets `seconds` to show its effect.
clickUntil() {
    local x=$1 y=$2 seconds=$3 what=$4
    shift 4
    for _ in 1 2 3 4 5; do
        click "$x" "$y"
        waitUntil "$seconds" "$@" && return 0
    done
    fail "$what"
}

# --- the simulated board
"$sim" --log "$log" > "$work/sim.out" 2> "$work/sim.err" &
simPid=$!
waitUntil 5 test -s "$work/sim.out" || fail "rezu-sim printed no device path: $(cat "$work/sim.err")"
device=$(head -n1 "$work/sim.out")
[ -e "$device" ] || fail "rezu-sim's device $device does not exist"
echo "simulated board on $device"

# --- a private X server, large enough for the window with its title and notice bars
startXvfb 1600x1000

startApp "$app"

# The editor sits below the host's own title bar and, while input is muted, its notice bar.
# It is found by its background colour: the bounding box of that colour on the screen is the
# editor, once it has painted.
editorX=0
editorY=0
editorFound() {
    shot
    box=$(convert "$work/screen.png" -fill black +opaque "$background" -format '%@' info: 2>/dev/null || true)
    [ "${box%%+*}" = "${editorW}x${editorH}" ]
}
waitUntil 10 editorFound || fail "no ${editorW}x${editorH} editor on the screen (background box: $box)"
offset=${box#*+}
editorX=${offset%%+*}
editorY=${offset#*+}
echo "window $window, editor at $editorX,$editorY"

# --- REZU CONTROL on: the panel appears and its status line reads "Disconnected"
# A toggle, so one click only.
click "${rezuControl[@]}"
waitUntil 3 statusShows "$offline" || fail "the hardware panel did not appear"

# --- the device path, typed over the field's text, then CONNECT
click "${portField[@]}"
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 15 "$device"
clickUntil "${connectButton[@]}" 2 "CONNECT did not reach the board" atLeast identify 1
waitUntil 5 atLeast readExpanded 1 || fail "the handshake did not finish"
waitUntil 5 statusShows "$online" || fail "the panel does not show the link online"

# --- READ REZU: both blocks read once more; the sliders come back once the copy is made
clickUntil "${readButton[@]}" 1 "READ REZU did not reach the board" atLeast readExpanded 2

# --- one slider moved: one write, for register 0
clickUntil "$sliderX" "$sliderY" 1 "moving Glitch amount wrote nothing to the board" glitchWritten

# --- START LINE-IN, then the panel's status line changes to the line-in state
shot
statusLine status-before
clickUntil "${lineInButton[@]}" 1 "START LINE-IN did not reach the board" atLeast lineInStart 1
waitUntil 5 statusChanged || fail "the status line did not change after START LINE-IN"
waitUntil 5 statusShows "$online" || fail "the link is not online after START LINE-IN"

eval "$(xdotool getwindowgeometry --shell "$window")"
convert "$work/screen.png" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$outDir/e2e_panel.png"
echo "screenshot of the connected panel: $outDir/e2e_panel.png"

# --- quit with the host's close button (the right-most one in its own title bar)
closeAppWindow

kill "$simPid"
wait "$simPid" || fail "rezu-sim did not stop cleanly"
simPid=""

# --- what the board received: one connection (sequence numbers 0, 1, 2, ...), whose requests
# other than the status polls are exactly these, in this order.
awk '$3 != NR - 1 { print "request " NR " has sequence number " $3; bad = 1 } END { exit bad }' "$log" \
    || fail "the requests are not one connection's"

handshake=$(head -n4 "$log" | awk '{ print $1 }' | paste -sd' ')
[ "$handshake" = "identify readStatus readMain readExpanded" ] || fail "handshake: $handshake"

# The copy of the read-back clamps the board's values that lie beyond a switch register's range,
# and the same tick writes those few back; any such writes come straight after the blocks.
steps=$(tail -n +5 "$log" | awk '
    $1 == "readStatus" { next }
    $1 == "writeParam" && substr($4, 1, 4) != "0000" { if (last != "clamp") print "clamp"; last = "clamp"; next }
    $1 == "writeParam" { print "writeParam(0)"; last = ""; next }
    { print $1; last = "" }' | paste -sd' ')
[ "$steps" = "readMain readExpanded writeParam(0) lineInStart" ] ||
    [ "$steps" = "readMain readExpanded clamp writeParam(0) lineInStart" ] ||
    fail "after the handshake, other than status polls: $steps"

# The write: register 0, once, with a value near a quarter of full scale rather than the board's
# own, which READ REZU copied in (40000).
[ "$(grep -c '^writeParam [0-9]* [0-9]* 0000' "$log")" -eq 1 ] || fail "register 0 written more than once"
payload=$(awk '$1 == "writeParam" && substr($4, 1, 4) == "0000" { print $4 }' "$log")
value=$((16#${payload:6:2}${payload:4:2}))
[ "$value" -gt 6500 ] && [ "$value" -lt 26000 ] || fail "Glitch amount written as $value"
clamped=$(awk '$1 == "writeParam" && substr($4, 1, 4) != "0000" { n++ } END { print n + 0 }' "$log")

echo "board received: $handshake | READ REZU: readMain readExpanded ($clamped clamped values written back)" \
    "| writeParam register 0 = $value | lineInStart"
