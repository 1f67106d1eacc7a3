# The desktop tests' common ground, sourced by each: a scratch folder, an
# X server of their own with openbox on it, and helpers that drive the
# program as a user does and look at the screen.
#   x11_start WIDTHxHEIGHT   Xvfb and openbox; sets DISPLAY, XDG_CONFIG_HOME
#   wait_window PATTERN      waits for a visible window so titled; prints its id
#   expect_title TITLE WHY   waits until window $main has the title, else fails
#   keys KEY...              types each key, with a pause for the program
#   fail WHY                 grabs the screen, says why, ends the test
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
    for _ in $(seq 100); do [ -s "$tmp/display" ] && break; sleep 0.1; done
    [ -s "$tmp/display" ] || fail "Xvfb did not start"
    export DISPLAY=":$(cat "$tmp/display")"
    openbox --sm-disable >/dev/null 2>&1 &
    pids+=($!)
    for _ in $(seq 100); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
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
