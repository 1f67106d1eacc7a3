# The desktop tests' common ground, sourced by each: a scratch folder, an
# X server of their own with openbox on it, and helpers that drive the
# program as a user does and look at the screen.
#   x11_start WIDTHxHEIGHT   Xvfb and openbox; sets DISPLAY, XDG_CONFIG_HOME
#   wait_window PATTERN      waits for a visible window so titled; prints its id
#   expect_title TITLE WHY   waits until window $main has the title, else fails
#   keys KEY...              types each key, with a pause for the program
#   fail WHY                 grabs the screen, says why, ends the test
#   run_of R G B [at]        the longest run of that colour in a row of window
#                            $main, or with "at" the screen place of its first pixel
#   expect_run R G B N WHY   waits until that run is N pixels long, else fails
#   exit_unsaved             File > Exit, letting the unsaved texture go; fails
#                            unless process $app then ends with status 0
#   halves_bmp PATH SIDE     a SIDE x SIDE 24-bit bitmap, red on the left and
#                            blue on the right, in colours RGB565 cannot hold:
#                            its texture shows (255, 8, 8) and (8, 8, 255)
# Exit 77 (skipped) when Xvfb, openbox, xdotool, xprop, ImageMagick's import
# or python3 is missing.

for tool in Xvfb openbox xdotool xprop import python3; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "skipped: $tool is not installed (scripts/setup.sh installs it)"
        exit 77
    fi
done

tmp=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$tmp"
}
trap cleanup EXIT
# The screen at a failure is kept in the folder the test runs in (ctest's
# build folder), named after the test.
fail() {
    echo "FAIL: $*" >&2
    if [ -n "${DISPLAY:-}" ]; then
        local shot
        shot="$PWD/$(basename "$0" .sh)-failed.png"
        import -window root "$shot" 2>/dev/null && echo "screen: $shot" >&2
    fi
    exit 1
}

x11_start() {
    Xvfb -displayfd 3 -screen 0 "$1x24" -nolisten tcp 3>"$tmp/display" 2>/dev/null &
    pids+=($!)
    for _ in $(seq 300); do [ -s "$tmp/display" ] && break; sleep 0.1; done
    [ -s "$tmp/display" ] || fail "Xvfb did not start"
    export DISPLAY=":$(cat "$tmp/display")"
    # A loaded machine (a test run beside builds on two cores) may take
    # seconds to start the window manager; one that died is started again.
    openbox --sm-disable >/dev/null 2>&1 &
    local wm=$!
    pids+=("$wm")
    for _ in $(seq 300); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
        if ! kill -0 "$wm" 2>/dev/null; then
            openbox --sm-disable >/dev/null 2>&1 &
            wm=$!
            pids+=("$wm")
        fi
        sleep 0.1
    done
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' ||
        fail "openbox did not start"
    export XDG_CONFIG_HOME=$tmp/config QT_QPA_PLATFORM=xcb
    unset QT_SCALE_FACTOR
}

wait_window() {
    for _ in $(seq 100); do
        local id
        id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1 || true)
        if [ -n "$id" ]; then echo "$id"; return 0; fi
        sleep 0.1
    done
    return 1
}

expect_title() {
    local title=""
    for _ in $(seq 100); do
        title=$(xdotool getwindowname "$main" 2>/dev/null || true)
        [ "$title" = "$1" ] && return 0
        sleep 0.1
    done
    fail "the main window is \"$title\", not \"$1\" ($2)"
}

keys() {
    for key in "$@"; do
        xdotool key --clearmodifiers "$key"
        sleep 0.3
    done
}

exit_unsaved() {
    keys alt+f x
    wait_window '^Pelmor$' >/dev/null || fail "Exit did not ask about the unsaved texture"
    keys alt+n
    for _ in $(seq 100); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$app" 2>/dev/null && fail "File > Exit did not end the program"
    wait "$app" || fail "pelmor ended with an error"
}

# The longest run of the colour "r g b" in any row of the main window;
# with "at", the screen position of its first pixel instead.
cat >"$tmp/runs.py" <<'PY'
import sys
data = sys.stdin.buffer.read()
fields, at = [], 0
while len(fields) < 4:  # P6, width, height, maximum; comments never appear here
    while data[at:at + 1].isspace():
        at += 1
    end = at
    while not data[end:end + 1].isspace():
        end += 1
    fields.append(data[at:end])
    at = end
at += 1
width, height = int(fields[1]), int(fields[2])
want = bytes(int(v) for v in sys.argv[1:4])
if len(sys.argv) > 4:
    where = data.find(want, at)
    while where >= 0 and (where - at) % 3:
        where = data.find(want, where + 1)
    print("%d %d" % (((where - at) // 3) % width, ((where - at) // 3) // width) if where >= 0 else "")
    sys.exit()
best = 0
for y in range(height):
    line, run = data[at + y * width * 3:at + (y + 1) * width * 3], 0
    for x in range(width):
        run = run + 1 if line[3 * x:3 * x + 3] == want else 0
        best = max(best, run)
print(best)
PY
run_of() { import -window "$main" -depth 8 ppm:- 2>/dev/null | python3 "$tmp/runs.py" "$@"; }
# Waits until the longest run of the colour is the length given.
expect_run() {
    local got=""
    for _ in $(seq 30); do
        got=$(run_of $1 $2 $3)
        [ "$got" = "$4" ] && return 0
        sleep 0.1
    done
    fail "the longest run of ($1, $2, $3) is $got pixels, not $4 ($5)"
}

halves_bmp() {
    python3 - "$1" "$2" <<'PY'
import struct, sys
side = int(sys.argv[2])
row = bytes([10, 10, 250]) * (side // 2) + bytes([250, 10, 10]) * (side // 2)
pixels = row * side
header = struct.pack("<2sIHHI", b"BM", 54 + len(pixels), 0, 0, 54)
info = struct.pack("<IiiHHIIiiII", 40, side, side, 1, 24, 0, len(pixels), 0, 0, 0, 0)
open(sys.argv[1], "wb").write(header + info + pixels)
PY
}
