#!/usr/bin/env bash
# Runs a command on a private virtual X server. A bare Xvfb has no window
# manager, so the window-manager atoms that JUCE looks up (and then uses
# unchecked) do not exist; setting a root-window property of each name
# creates them, and -noreset keeps them after xprop disconnects.
set -euo pipefail

exec xvfb-run -a -s "-screen 0 1280x800x24 -noreset" bash -c '
for atom in WM_PROTOCOLS WM_TAKE_FOCUS WM_DELETE_WINDOW WM_CHANGE_STATE WM_STATE \
    _NET_WM_PING _NET_WM_STATE _NET_WM_STATE_HIDDEN _NET_WM_STATE_FULLSCREEN \
    _NET_WM_WINDOW_TYPE _NET_WM_WINDOW_TYPE_NORMAL _NET_WM_WINDOW_TYPE_COMBO \
    _NET_WM_ALLOWED_ACTIONS _NET_FRAME_EXTENTS _NET_WORKAREA _MOTIF_WM_HINTS \
    _WIN_HINTS KWM_WIN_DECORATION _KDE_NET_WM_WINDOW_TYPE_OVERRIDE; do
    xprop -root -f "$atom" 8s -set "$atom" ""
done
exec "$@"' on-screen "$@"
