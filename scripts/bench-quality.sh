#!/usr/bin/env bash
# Default, best and max quality on real photographs: installs a Debian package
# of wallpapers, crops five of its photographs to 1024 x 1024 24-bit BMPs,
# then times the codebook design per quality (pelmor-bench) and whole
# `pelmor-convert -m` runs with --stats. Nothing it makes is committed.
#
#   scripts/bench-quality.sh [build dir, default build]
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
pictures=$build/bench-pictures
photos=(Dune LadyBird RainDrops Storm Wood)
source_dir=/usr/share/backgrounds/mate/nature

# shellcheck source=scripts/setup.sh
. "$root/scripts/setup.sh"
pelmor_install mate-backgrounds imagemagick

mkdir -p "$pictures"
for photo in "${photos[@]}"; do
  if [ ! -f "$pictures/$photo.bmp" ]; then
    /usr/bin/convert "$source_dir/$photo.jpg" -resize 1024x1024^ -gravity center \
      -extent 1024x1024 -type TrueColor "BMP3:$pictures/$photo.bmp"
  fi
done

if [ ! -x "$build/bin/pelmor-bench" ] || [ ! -x "$build/bin/pelmor-convert" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j2 --target pelmor-bench pelmor-convert
fi

echo "== codebook design, 1024 x 1024 with the mip chain (pelmor-bench)"
PELMOR_BENCH_PICTURES=$pictures "$build/bin/pelmor-bench" --benchmark_filter='^Design/' \
  --benchmark_repetitions=3 --benchmark_report_aggregates_only=true

echo "== pelmor-convert -m --stats, one file at a time (PSNR of level 0 against the source)"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for photo in "${photos[@]}"; do
  for quality in default best max; do
    # The best of three runs: the machine may be busy with other work.
    best_ms=""
    for run in 1 2 3; do
      start=$(date +%s%N)
      line=$("$build/bin/pelmor-convert" -m --stats -j 1 --quality "$quality" \
        -o "$out/$photo-$quality.vqt" "$pictures/$photo.bmp")
      ms=$(( ($(date +%s%N) - start) / 1000000 ))
      if [ -z "$best_ms" ] || [ "$ms" -lt "$best_ms" ]; then best_ms=$ms; fi
    done
    psnr=$(sed -n 's/.*PSNR \([0-9.]*\) dB.*/\1/p' <<<"$line")
    printf '%-10s %-8s PSNR %6s dB  whole run %4d ms\n' "$photo" "$quality" "$psnr" "$best_ms"
  done
done
