#!/usr/bin/env bash
# Runs one fuzz target under libFuzzer with ASan and UBSan: a reader's
# (bmp, vqt, png, tga, jpeg, webp, gif), the quality levels' (quality) or the
# C library's, through its header (capi).
#   scripts/fuzz.sh bmp|vqt|png|tga|jpeg|webp|gif|quality|capi SECONDS
# New corpus entries go to build-fuzz/corpus/TARGET (seeded from
# fuzz/corpus/TARGET); crashes land in build-fuzz/crashes/. Minimise a crash
# with `build-fuzz/bin/fuzz_TARGET -minimize_crash=1 FILE` and commit it to
# fuzz/crashers/TARGET so every test run replays it.
set -euo pipefail
cd "$(dirname "$0")/.."
usage="usage: scripts/fuzz.sh bmp|vqt|png|tga|jpeg|webp|gif|quality|capi SECONDS"
target=${1:?$usage}
seconds=${2:?$usage}
case "$target" in
  bmp|vqt|png|tga|jpeg|webp|gif|capi) max_len=70000 ;;
  quality) max_len=16386 ;;  # two bytes and a 64 x 64 picture of 32-bit pixels
  *) echo "unknown target: $target" >&2; exit 2 ;;
esac

. scripts/setup.sh
pelmor_setup

CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPELMOR_BUILD_FUZZ=ON -DPELMOR_SANITIZE=ON -DPELMOR_BUILD_GUI=OFF \
  -DPELMOR_BUILD_TESTS=OFF -DPELMOR_BUILD_BENCH=OFF >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target "fuzz_$target"

mkdir -p "build-fuzz/corpus/$target" build-fuzz/crashes
cp -n "fuzz/corpus/$target"/* "build-fuzz/corpus/$target/" 2>/dev/null || true
exec "build-fuzz/bin/fuzz_$target" -max_total_time="$seconds" -max_len="$max_len" \
  -artifact_prefix=build-fuzz/crashes/ -print_final_stats=1 "build-fuzz/corpus/$target"
