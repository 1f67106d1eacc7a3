#!/usr/bin/env bash
# Installs what is missing, builds Pelmor and runs every test: the Release
# build in build/ and its Debian package, then the engine, readers, writers
# and converter again under AddressSanitizer and UndefinedBehaviorSanitizer
# in build-asan/.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/setup.sh
pelmor_setup

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DPELMOR_WERROR=ON >/dev/null
cmake --build build -j"$jobs"
(cd build && ctest --output-on-failure -j"$jobs")

# The Debian package, unpacked and run: as root or in CI, where set-up has
# surely installed dpkg-dev and desktop-file-utils.
if [ "$(id -u)" -eq 0 ] || [ "${CI:-}" = true ]; then
  bash scripts/package-test.sh build
fi

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELMOR_SANITIZE=ON \
  -DPELMOR_BUILD_GUI=OFF -DPELMOR_BUILD_BENCH=OFF -DPELMOR_WERROR=ON >/dev/null
cmake --build build-asan -j"$jobs"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --output-on-failure -j"$jobs")
