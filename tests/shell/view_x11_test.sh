#!/usr/bin/env bash
# How the application shows a picture, on a real X server with a window
# manager, driven by keys, menu letters and the wheel as a user drives it:
# zoom, a texture's source and difference, its mip levels, transparency.
# What the window shows is read off the screen: the longest run of one
# colour in a row of the main window tells the picture's size on screen.
# Usage: view_x11_test.sh PELMOR
# Exit 77 (skipped) when a tool of x11lib.sh is missing.
set -euo pipefail
pelmor=$1

source "$(dirname "$0")/x11lib.sh"

# A 64 x 64 picture of two halves (x11lib.sh), and a 32 x 32 RGB 1555
# picture (its masks say so, alpha too) whose left half is transparent
# green and right half opaque blue.
halves_bmp "$tmp/pic.bmp" 64
python3 - "$tmp" <<'PY'
import struct, sys
side = 32
pixels = (struct.pack("<H", 0x03E0) * (side // 2) + struct.pack("<H", 0x801F) * (side // 2)) * side
masks = struct.pack("<IIII", 0x7C00, 0x03E0, 0x001F, 0x8000)  # BI_ALPHABITFIELDS: with alpha
header = struct.pack("<2sIHHI", b"BM", 70 + len(pixels), 0, 0, 70)
info = struct.pack("<IiiHHIIiiII", 40, side, side, 1, 16, 6, len(pixels), 0, 0, 0, 0)
open(f"{sys.argv[1]}/cutout.bmp", "wb").write(header + info + masks + pixels)
PY

x11_start 1024x768
"$pelmor" "$tmp/pic.bmp" 2>"$tmp/stderr" &
app=$!
pids+=($app)
main=$(wait_window '^Pelmor - pic\.bmp$') || fail "pelmor pic.bmp did not show it"
xdotool windowactivate --sync "$main" 2>/dev/null || true
sleep 0.5

# Zoom by its keys, by the menu's letters and by Ctrl and the wheel.
expect_run 250 10 10 32 "one screen pixel a pixel at first"
keys ctrl+plus
expect_run 250 10 10 64 "Ctrl++ zooms in"
keys ctrl+minus ctrl+minus
expect_run 250 10 10 16 "Ctrl+- twice zooms out to 1/2"
keys ctrl+0
expect_run 250 10 10 32 "Ctrl+0 is the actual size"
keys alt+v i
expect_run 250 10 10 64 "View > Zoom In"
keys ctrl+equal
expect_run 250 10 10 128 "Ctrl+= zooms in"
keys ctrl+0
expect_run 250 10 10 32 "Ctrl+0 again"
read -r px py <<<"$(run_of 250 10 10 at)"
eval "$(xdotool getwindowgeometry --shell "$main")"
xdotool mousemove $((X + px + 8)) $((Y + py + 8))
sleep 0.2
xdotool keydown ctrl click 4 keyup ctrl
expect_run 250 10 10 64 "Ctrl and the wheel zoom in"
xdotool keydown ctrl click 5 click 5 keyup ctrl
expect_run 250 10 10 16 "Ctrl and the wheel zoom out"
keys ctrl+0

# A mipmapped texture; its source's window closed, the source stays.
keys alt+c i
expect_title "Pelmor - pic.vqt (Default)" "Compress > Mipmap Compress"
keys ctrl+shift+F6
expect_title "Pelmor - pic.bmp" "back to the bitmap"
keys ctrl+w
expect_title "Pelmor - pic.vqt (Default)" "the bitmap's window closed"
expect_run 255 8 8 32 "the texture at one screen pixel a pixel"
expect_run 250 10 10 0 "no source colour on the screen"
keys ctrl+b
expect_run 250 10 10 32 "Ctrl+B shows the source"
expect_run 255 8 8 0 "Ctrl+B shows the source alone"
keys ctrl+b
expect_run 255 8 8 32 "Ctrl+B again shows the texture"
keys ctrl+d
expect_run 40 16 16 32 "Ctrl+D shows the difference, 8 times"
keys alt+v d
expect_run 255 8 8 32 "View > Show Difference again shows the texture"
keys ctrl+Next
expect_run 255 8 8 16 "Ctrl+PgDown shows level 1 at its own size"
keys alt+v l
expect_run 255 8 8 32 "View > Levels at Full Size"
keys ctrl+Next ctrl+Prior ctrl+Prior
expect_run 255 8 8 32 "Ctrl+PgUp back to level 0"
keys alt+v l

# Transparency over a checkerboard, off at first.
keys ctrl+o
wait_window '^Open$' >/dev/null || fail "Ctrl+O showed no Open dialog"
xdotool type --delay 20 "$tmp/cutout.bmp"
keys Return
wait_window '^Open Bitmap As$' >/dev/null || fail "a 16-bit bitmap asks for its layout"
keys Return
expect_title "Pelmor - cutout.bmp" "the RGB 1555 bitmap opened"
expect_run 0 255 0 16 "transparent pixels show their colour at first"
keys alt+v r
expect_run 0 255 0 0 "View > Show Transparency hides them"
expect_run 204 204 204 8 "under them, the checkerboard"
keys alt+v r
expect_run 0 255 0 16 "and shows them again"

# File > Exit; the unsaved texture is let go.
exit_unsaved
echo "view test passed"
