#!/usr/bin/env bash
# The application on a screen scaled by two (QT_SCALE_FACTOR=2), on a real X
# server with a window manager, driven by a user's keys and mouse: the main
# window's size, the question before a save replaces the texture's own
# source, side by side, panning by the middle button and by Space, and a
# status bar that keeps every figure inside the window.
# Usage: closelook_x11_test.sh PELMOR
# Exit 77 (skipped) when a tool of x11lib.sh is missing.
set -euo pipefail
pelmor=$1

source "$(dirname "$0")/x11lib.sh"

# A 256 x 256 picture of two halves, red and blue (x11lib.sh).
halves_bmp "$tmp/pic.bmp" 256
before=$(md5sum <"$tmp/pic.bmp")

x11_start 1280x960
export QT_SCALE_FACTOR=2
"$pelmor" "$tmp/pic.bmp" 2>"$tmp/stderr" &
app=$!
pids+=($app)
main=$(wait_window '^Pelmor - pic\.bmp$') || fail "pelmor pic.bmp did not show it"
xdotool windowactivate --sync "$main" 2>/dev/null || true
sleep 0.5
eval "$(xdotool getwindowgeometry --shell "$main")"
[ "$WIDTH" -ge 900 ] && [ "$WIDTH" -le 1216 ] && [ "$HEIGHT" -ge 600 ] ||
    fail "the main window is $WIDTH x $HEIGHT on a 1280 x 960 screen"
main_width=$WIDTH

# Saving the texture under its source's own name asks first; Enter is No
# and goes back to the dialog, and the source stays as it was.
keys ctrl+g
expect_title "Pelmor - pic.vqt (Default)" "Ctrl+G"
keys ctrl+s
wait_window '^Save As$' >/dev/null || fail "Ctrl+S showed no Save dialog"
keys ctrl+a
xdotool type --delay 20 "$tmp/pic.bmp"
keys Return
wait_window '^Pelmor$' >/dev/null || fail "saving over the source asked nothing"
keys Return
sleep 0.5
wait_window '^Save As$' >/dev/null || fail "No did not go back to the Save dialog"
keys Escape
sleep 0.5
[ "$(md5sum <"$tmp/pic.bmp")" = "$before" ] || fail "the source was replaced"

# Side by side: the texture's red and the source's red, one device pixel a pixel.
keys ctrl+k
expect_run 255 8 8 128 "the texture in the left half"
expect_run 250 10 10 128 "the source in the right half"

# Zoomed in four times, the picture pans with the middle button and with
# Space held: the texture's edge between red and blue follows the pointer.
keys ctrl+plus ctrl+plus
sleep 0.5
edge() { run_of 8 8 255 at; }
read -r ex ey <<<"$(edge)"
[ -n "$ex" ] || fail "no blue in view at 400%"
eval "$(xdotool getwindowgeometry --shell "$main")"
xdotool mousemove $((X + ex - 20)) $((Y + ey + 40))
sleep 0.2
xdotool mousedown 2
for step in 1 2 3 4 5 6; do xdotool mousemove_relative -- -10 0; sleep 0.05; done
xdotool mouseup 2
sleep 0.5
read -r nx _ <<<"$(edge)"
[ $((ex - nx)) -ge 56 ] && [ $((ex - nx)) -le 64 ] ||
    fail "a middle-button drag of 60 pixels moved the picture from $ex to $nx"
xdotool keydown space
sleep 0.2
xdotool mousedown 1
for step in 1 2 3 4; do xdotool mousemove_relative -- 10 0; sleep 0.05; done
xdotool mouseup 1
xdotool keyup space
sleep 0.5
read -r sx _ <<<"$(edge)"
[ $((sx - nx)) -ge 36 ] && [ $((sx - nx)) -le 44 ] ||
    fail "a drag of 40 pixels with Space held moved the picture from $nx to $sx"

# The pointer over the picture: the status bar grows rows for the probe's
# figures, and the window neither widens nor leaves the screen.
xdotool mousemove $((X + ex - 30)) $((Y + ey + 60))
sleep 0.8
eval "$(xdotool getwindowgeometry --shell "$main")"
[ "$WIDTH" = "$main_width" ] || fail "the status bar widened the window to $WIDTH"
[ $((Y + HEIGHT)) -le 960 ] || fail "the window runs off the screen"
import -window "$main" "$PWD/closelook_x11_test-last.png" 2>/dev/null || true

# File > Exit; the unsaved texture is let go.
exit_unsaved
echo "close-look test passed"
