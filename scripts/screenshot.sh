#!/usr/bin/env bash
# Takes the README's screenshot: the application's own test of that scene,
# held on a virtual X screen while ImageMagick grabs it.
#   scripts/screenshot.sh [build dir, default build] [output, default docs/screenshot.png]
# Needs xvfb, xauth and imagemagick (scripts/setup.sh installs them).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
out=${2:-$root/docs/screenshot.png}
if [ ! -x "$build/bin/test_shell" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j"$(nproc)" --target test_shell
fi
xvfb-run -a -s "-screen 0 1104x760x24" bash -c '
  PELMOR_SCREENSHOT_SECONDS=4 QT_QPA_PLATFORM=xcb "$1" \
    --gtest_filter=ShellFileTest.ScreenshotSceneTilesEveryWindowInView >/dev/null &
  sleep 3
  /usr/bin/import -window root "$2"
  wait
' _ "$build/bin/test_shell" "$out"
echo "screenshot: $out"
