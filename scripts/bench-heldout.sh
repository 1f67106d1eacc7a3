#!/usr/bin/env bash
# Default, best and max quality on pictures the refinement was never tuned
# on: the seven other photographs of mate-backgrounds cropped to 1024 x 1024,
# four of 512 x 512 (unscaled centre crops of Dune, Garden and YellowFlower,
# Storm scaled down), three renders of gnome-backgrounds and one of
# sway-backgrounds at 1024 x 1024. Prints the PSNR of level 0 of each
# `pelmor-convert -m` run to a thousandth of a dB (the texture decoded to a
# 24-bit BMP and compared with its source), one line per picture. With
# --five, the five photographs of scripts/bench-quality.sh instead. Nothing
# it makes is committed.
#
#   scripts/bench-heldout.sh [--five] [build dir, default build]
#
# Run it with two build dirs (an older commit's, say) to compare versions:
# the pictures are made once, under build/.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
five=false
if [ "${1:-}" = --five ]; then
  five=true
  shift
fi
build=${1:-$root/build}
pictures=$root/build/heldout-pictures
packages=(mate-backgrounds gnome-backgrounds sway-backgrounds imagemagick)
mate=/usr/share/backgrounds/mate/nature
gnome=/usr/share/backgrounds/gnome
sway=/usr/share/backgrounds/sway

# shellcheck source=scripts/setup.sh
. "$root/scripts/setup.sh"
pelmor_install "${packages[@]}"

# name, source, how it is made: "fill" scales to cover 1024 x 1024 and keeps
# the middle, "crop" cuts the middle 512 x 512 unscaled, "small" scales to
# cover 512 x 512 and keeps the middle.
list=(
  "Aqua $mate/Aqua.jpg fill"
  "Blinds $mate/Blinds.jpg fill"
  "FreshFlower $mate/FreshFlower.jpg fill"
  "Garden $mate/Garden.jpg fill"
  "GreenMeadow $mate/GreenMeadow.jpg fill"
  "TwoWings $mate/TwoWings.jpg fill"
  "YellowFlower $mate/YellowFlower.jpg fill"
  "Dune-crop512 $mate/Dune.jpg crop"
  "Garden-crop512 $mate/Garden.jpg crop"
  "YellowFlower-crop512 $mate/YellowFlower.jpg crop"
  "Storm-512 $mate/Storm.jpg small"
  "adwaita-l $gnome/adwaita-l.webp fill"
  "pixels-l $gnome/pixels-l.webp fill"
  "truchet-d $gnome/truchet-d.webp fill"
  "sway-blue $sway/Sway_Wallpaper_Blue_1920x1080.png fill"
)
if $five; then
  pictures=$root/build/bench-pictures
  list=()
  for photo in Dune LadyBird RainDrops Storm Wood; do list+=("$photo $mate/$photo.jpg fill"); done
fi

mkdir -p "$pictures"
for item in "${list[@]}"; do
  read -r name source how <<<"$item"
  [ -f "$pictures/$name.bmp" ] && continue
  case "$how" in
    fill) geometry=(-resize '1024x1024^' -gravity center -extent 1024x1024) ;;
    crop) geometry=(-gravity center -crop '512x512+0+0' +repage) ;;
    small) geometry=(-resize '512x512^' -gravity center -extent 512x512) ;;
  esac
  /usr/bin/convert "$source" "${geometry[@]}" -alpha off -type TrueColor "BMP3:$pictures/$name.bmp"
done

if [ ! -x "$build/bin/pelmor-convert" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j2 --target pelmor-convert
fi

# PSNR over the three colours of every pixel, as --stats gives it.
psnr() {
  /usr/bin/python3 - "$1" "$2" <<'EOF'
import math, sys
from PIL import Image, ImageChops
a, b = (Image.open(p).convert("RGB") for p in sys.argv[1:3])
counts = ImageChops.difference(a, b).histogram()
error = sum(n * (i % 256) ** 2 for i, n in enumerate(counts))
samples = 3 * a.width * a.height
print("inf" if error == 0 else "%.3f" % (10 * math.log10(255 ** 2 * samples / error)))
EOF
}

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
printf '%-22s %8s %8s %8s\n' picture default best max
for item in "${list[@]}"; do
  read -r name _ <<<"$item"
  printf '%-22s' "$name"
  for quality in default best max; do
    "$build/bin/pelmor-convert" -q -m -j 1 --quality "$quality" \
      -o "$out/$name-$quality.vqt" "$pictures/$name.bmp"
    "$build/bin/pelmor-convert" -q -o "$out/$name-$quality.bmp" "$out/$name-$quality.vqt"
    printf ' %8s' "$(psnr "$pictures/$name.bmp" "$out/$name-$quality.bmp")"
  done
  printf '\n'
done
