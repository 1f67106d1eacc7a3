#!/usr/bin/env bash
# Installs what is missing, builds Pelmor and runs every test: the Release
# build in build/ (fuzz corpus replays, fault injection, bad-input table and
# soak tests among them) and its Debian package, the engine in plain C++
# (build-portable/) and for arm64 under qemu-user (build-arm64/), then the
# engine, readers, writers, converter and replays again under AddressSanitizer,
# UndefinedBehaviorSanitizer and LeakSanitizer in build-asan/, the C
# library's thread test under ThreadSanitizer in build-tsan/, and at last
# the libFuzzer targets (the readers' and the quality levels'), built with
# clang and run briefly each.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/setup.sh
pelmor_setup

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DPELMOR_WERROR=ON >/dev/null
cmake --build build -j"$jobs"
(cd build && ctest --output-on-failure -j"$jobs")

# The application is not in the sanitizer build below: its long session of
# opening and closing documents runs once more under valgrind, which fails
# the run on any block the program itself lost.
valgrind -q --leak-check=full --show-leak-kinds=definite \
  --suppressions=tests/shell/qt-threads.supp \
  --errors-for-leak-kinds=definite --error-exitcode=1 \
  build/bin/test_shell --gtest_filter='*TwoHundredDocuments*'

# The Debian package, unpacked and run: as root or in CI, where set-up has
# surely installed dpkg-dev and desktop-file-utils.
if [ "$(id -u)" -eq 0 ] || [ "${CI:-}" = true ]; then
  bash scripts/package-test.sh build
fi

# The engine from plain C++ alone (no SIMD), and its tests, which compare
# every width and thread count with the reference bit for bit.
cmake -S . -B build-portable -DCMAKE_BUILD_TYPE=Release -DPELMOR_SIMD=OFF -DPELMOR_BUILD_GUI=OFF \
  -DPELMOR_BUILD_BENCH=OFF -DPELMOR_WERROR=ON >/dev/null
cmake --build build-portable -j"$jobs" --target test_vq
build-portable/bin/test_vq

# arm64 (from amd64): the engine, readers, writers and converter
# cross-built, their tests (label cross: the engine's, the files', the
# converter's hash table) run under qemu-user, and the converter's package.
if [ "$(dpkg --print-architecture)" = amd64 ]; then
  # (The package installs what is built, not every target.)
  cmake -S . -B build-arm64 --toolchain cmake/aarch64-linux-gnu.cmake -DCMAKE_BUILD_TYPE=Release \
    -DPELMOR_BUILD_GUI=OFF -DPELMOR_BUILD_BENCH=OFF -DPELMOR_WERROR=ON \
    -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON >/dev/null
  cmake --build build-arm64 -j"$jobs" --target test_vq test_files pelmor-convert pelmor_man \
    pelmor_shared pelmor_static
  rm -f build-arm64/*.deb
  (cd build-arm64 && ctest -L cross --output-on-failure -j"$jobs" && cpack -G DEB >cpack.log)
  [ "$(dpkg-deb -f build-arm64/pelmor-convert_*_arm64.deb Architecture)" = arm64 ]
fi

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELMOR_SANITIZE=ON \
  -DPELMOR_BUILD_GUI=OFF -DPELMOR_BUILD_BENCH=OFF -DPELMOR_WERROR=ON >/dev/null
cmake --build build-asan -j"$jobs"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --output-on-failure -j"$jobs")

# The C library and its thread test alone under ThreadSanitizer: calls on
# distinct objects from many threads at once, with the engine's helpers.
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELMOR_SANITIZE_THREAD=ON \
  -DPELMOR_BUILD_GUI=OFF -DPELMOR_BUILD_BENCH=OFF -DPELMOR_WERROR=ON >/dev/null
cmake --build build-tsan -j"$jobs" --target test_lib_threads
TSAN_OPTIONS=halt_on_error=1 build-tsan/bin/test_lib_threads

# The fuzz targets are built only with clang, which nothing else here uses:
# running them in every test run keeps them building, and a crash fails it.
# Some 110 seconds of fuzzing in all (PELMOR_FUZZ_SECONDS): a fifth for the
# quality levels, the rest shared by the readers; and as long as one reader
# has for the C library's target.
budget=${PELMOR_FUZZ_SECONDS:-110}
readers=(bmp vqt png tga jpeg webp gif)
for target in "${readers[@]}" quality capi; do
  seconds=$(( (budget - budget / 5) / ${#readers[@]} ))
  if [ "$target" = quality ]; then seconds=$(( budget / 5 )); fi
  log="build/fuzz-$target.log"
  if ! bash scripts/fuzz.sh "$target" "$seconds" >"$log" 2>&1; then
    tail -n 60 "$log"
    echo "fuzz_$target failed: see $log and build-fuzz/crashes/" >&2
    exit 1
  fi
  grep -E '^stat::number_of_executed_units' "$log" | sed "s/^/fuzz_$target: /"
done
