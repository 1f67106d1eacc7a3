#!/usr/bin/env bash
# A game's textures built with `make -j2` at each quality, one
# `pelmor-convert -q -m` process per texture, as a build pipeline runs it:
# 200 pictures cut from the photographs of mate-backgrounds and the renders
# of gnome-backgrounds (sides 16 to 1024; 158 24-bit BMPs and 42 PNGs with
# soft alpha). Prints the wall and processor time of each build, the best of
# RUNS. Nothing it makes is committed.
#
#   scripts/bench-build.sh [build dir, default build] [RUNS, default 3]
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
runs=${2:-3}
work=$root/build/bench-build
packages=(mate-backgrounds gnome-backgrounds imagemagick make)

# shellcheck source=scripts/setup.sh
. "$root/scripts/setup.sh"
pelmor_install "${packages[@]}"

sources=(/usr/share/backgrounds/mate/nature/*.jpg /usr/share/backgrounds/gnome/*-l.webp)
# How many textures of each side: a few large ones, most of them middling.
sides=(16 16 32 24 64 32 128 40 256 40 512 30 1024 18)

if [ ! -f "$work/src/.done" ]; then
  rm -rf "$work"
  mkdir -p "$work/full" "$work/src"
  for s in "${!sources[@]}"; do
    /usr/bin/convert "${sources[$s]}" -resize '1024x1024^' -gravity center -extent 1024x1024 \
      -alpha off -type TrueColor "BMP3:$work/full/$s.bmp"
  done
  n=0
  for ((k = 0; k < ${#sides[@]}; k += 2)); do
    side=${sides[k]}
    for ((c = 0; c < sides[k + 1]; ++c, ++n)); do
      source=$work/full/$((n % ${#sources[@]})).bmp
      x=$(((n * 373) % (1025 - side)))
      y=$(((n * 211) % (1025 - side)))
      crop=(-crop "${side}x${side}+$x+$y" +repage)
      name=$(printf 'tex%03d-%d' "$n" "$side")
      if ((n % 5 == 2 || n % 100 == 0)); then
        # Soft alpha: opaque in the middle, fading out to the corners.
        /usr/bin/convert "$source" "${crop[@]}" \
          \( -size "${side}x${side}" radial-gradient:white-black \) \
          -compose CopyOpacity -composite "PNG32:$work/src/$name.png"
      else
        /usr/bin/convert "$source" "${crop[@]}" -type TrueColor "BMP3:$work/src/$name.bmp"
      fi
    done
  done
  touch "$work/src/.done"
fi

cat >"$work/Makefile" <<'EOF'
QUALITY ?= default
SOURCES := $(wildcard src/*.bmp src/*.png)
all: $(patsubst src/%,out/%.vqt,$(SOURCES))
out/%.vqt: src/% | out
	$(CONVERT) -q -m --quality $(QUALITY) -o $@ $<
out:
	mkdir -p out
EOF

echo "$(find "$work/src" -name 'tex*' | wc -l) textures, make -j2, best of $runs"
for quality in default best max; do
  best_wall="" best_cpu=""
  for ((run = 0; run < runs; ++run)); do
    rm -rf "$work/out"
    times=$( { /usr/bin/time -f '%e %U %S' make -s -j2 -C "$work" QUALITY="$quality" \
      CONVERT="$build/bin/pelmor-convert" >/dev/null; } 2>&1 | tail -n 1)
    read -r wall user sys <<<"$times"
    cpu=$(echo "$user + $sys" | bc)
    if [ -z "$best_wall" ] || [ "$(echo "$wall < $best_wall" | bc)" = 1 ]; then best_wall=$wall; fi
    if [ -z "$best_cpu" ] || [ "$(echo "$cpu < $best_cpu" | bc)" = 1 ]; then best_cpu=$cpu; fi
  done
  printf '%-8s wall %6.2f s  processor %6.2f s\n' "$quality" "$best_wall" "$best_cpu"
done
