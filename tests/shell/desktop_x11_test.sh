#!/usr/bin/env bash
# The application on a real X server with a window manager, driven as a
# user drives it: files named on the command line, the window keys, the
# menus by their letters, a save by Ctrl+S and a drop from another program.
# Usage: desktop_x11_test.sh PELMOR PELMOR_CONVERT DRAG_SOURCE
# Exit 77 (skipped) when a tool of x11lib.sh is missing.
set -euo pipefail
pelmor=$1 convert=$2 dragsource=$3

source "$(dirname "$0")/x11lib.sh"

# Pictures: 24-bit bitmaps, and a texture made by the converter.
python3 - "$tmp" <<'PY'
import struct, sys
for name, side in (("a.bmp", 32), ("c.bmp", 16), ("src.bmp", 16)):
    pixels = bytes((x * 7 + y) & 255 for y in range(side) for x in range(side * 3))
    header = struct.pack("<2sIHHI", b"BM", 54 + len(pixels), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, side, side, 1, 24, 0, len(pixels), 0, 0, 0, 0)
    open(f"{sys.argv[1]}/{name}", "wb").write(header + info + pixels)
PY
"$convert" -q -o "$tmp/b.vqt" "$tmp/src.bmp" || fail "the converter made no texture"

x11_start 1024x768

# The command line: both files open, the last one named in front.
"$pelmor" "$tmp/a.bmp" "$tmp/b.vqt" 2>"$tmp/stderr" &
app=$!
pids+=($app)
main=$(wait_window '^Pelmor - b\.vqt$') || fail "pelmor a.bmp b.vqt did not show b.vqt"
xdotool windowactivate --sync "$main" 2>/dev/null || true
sleep 0.5

# The window keys and the Window menu's list.
keys ctrl+F6
expect_title "Pelmor - a.bmp" "Ctrl+F6 goes to the next window"
keys ctrl+shift+F6
expect_title "Pelmor - b.vqt" "Ctrl+Shift+F6 goes back"
keys alt+w 1
expect_title "Pelmor - a.bmp" "Window > 1"

# Compress > Mipmap Compress by its letters; Ctrl+F4 asks about the new texture.
keys alt+c i
expect_title "Pelmor - a.vqt (Default)" "Compress > Mipmap Compress"
keys ctrl+F4
wait_window '^Pelmor$' >/dev/null || fail "Ctrl+F4 did not ask about the unsaved texture"
keys Escape
expect_title "Pelmor - a.vqt (Default)" "Cancel keeps the texture open"
keys ctrl+w
wait_window '^Pelmor$' >/dev/null || fail "Ctrl+W did not ask about the unsaved texture"
keys alt+n
expect_title "Pelmor - a.bmp" "closing a window goes back to the one active before it"

# Ctrl+G, then Ctrl+S saves the texture through the Save dialog.
keys ctrl+g
expect_title "Pelmor - a.vqt (Default)" "Ctrl+G"
keys ctrl+s
wait_window '^Save As$' >/dev/null || fail "Ctrl+S showed no Save dialog"
keys Return
sleep 0.5
# The name is new: the dialog asks before making it.
if xdotool search --onlyvisible --name "^Save As$" >/dev/null 2>&1; then keys Return; fi
for _ in $(seq 50); do [ -s "$tmp/a.vqt" ] && break; sleep 0.1; done
[ "$(head -c 4 "$tmp/a.vqt" 2>/dev/null)" = "0tqv" ] || fail "Ctrl+S wrote no texture file"
keys ctrl+w
expect_title "Pelmor - a.bmp" "a saved texture closes without a question"

# A file dragged from another program (the drag source, started on FILE)
# and dropped on the client area of the main window.
drag_file() {
    "$dragsource" "$1" &
    drag=$!
    pids+=($drag)
    source=$(wait_window '^pelmor-drag-source$') || fail "the drag source did not start"
    sleep 0.5
    eval "$(xdotool getwindowgeometry --shell "$source")"
    sx=$((X + WIDTH / 2)) sy=$((Y + HEIGHT / 2))
    eval "$(xdotool getwindowgeometry --shell "$main")"
    tx=$((X + WIDTH - 40)) ty=$((Y + HEIGHT - 60))
    xdotool mousemove "$sx" "$sy"
    sleep 0.2
    xdotool mousedown 1
    for step in 1 2 3 4 5 6 7 8; do
        xdotool mousemove $((sx + (tx - sx) * step / 8)) $((sy + (ty - sy) * step / 8))
        sleep 0.1
    done
    sleep 0.3
    xdotool mouseup 1
}
# File > Exit by its letters.
exit_by_menu() {
    xdotool windowactivate --sync "$main" 2>/dev/null || true
    keys alt+f x
    for _ in $(seq 100); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$app" 2>/dev/null && fail "File > Exit did not end the program"
    wait "$app" || fail "pelmor ended with an error"
}

drag_file "$tmp/c.bmp"
expect_title "Pelmor - c.bmp" "the dropped file opens"
wait "$drag" || fail "the drop was not taken"

# The recent-file list keeps what was opened.
exit_by_menu
grep -q "c.bmp" "$XDG_CONFIG_HOME/Pelmor/pelmor.ini" || fail "the dropped file is not in the recent-file list"

# Names that are not UTF-8, on the command line and dropped, open by their
# bytes (a missing file's message would leave the title "Pelmor").
bad="$tmp/bad"$'\xff'".bmp" dropped="$tmp/d"$'\xfe'".bmp"
cp "$tmp/c.bmp" "$bad"
cp "$tmp/c.bmp" "$dropped"
"$pelmor" "$bad" 2>"$tmp/stderr" &
app=$!
pids+=($app)
main=$(wait_window '^Pelmor - bad.*\.bmp$') || fail "pelmor did not open a name that is not UTF-8"
drag_file "$dropped"
wait "$drag" || fail "the drop of a name that is not UTF-8 was not taken"
wait_window '^Pelmor - d.*\.bmp$' >/dev/null || fail "a dropped name that is not UTF-8 did not open"
exit_by_menu
grep -aqF "$bad" "$XDG_CONFIG_HOME/Pelmor/pelmor.ini" || fail "the recent-file list lost the bytes of $bad"
grep -aqF "$dropped" "$XDG_CONFIG_HOME/Pelmor/pelmor.ini" || fail "the recent-file list lost the bytes of $dropped"
echo "desktop test passed"
