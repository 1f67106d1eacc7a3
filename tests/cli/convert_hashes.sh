#!/bin/sh
# The converter run whole, at every quality with the mip chain, on the
# pictures held in examples/textures/art and on a 256 x 256 picture made
# here, with the chain's filters in linear light and a resize, whose float
# arithmetic must not differ either, and with level weights and exact
# levels: every texture's SHA-256 must be the one below, on every processor
# and in every build (arm64 runs the same table under qemu-user).
#
#   convert_hashes.sh ART_DIR [EMULATOR ...] PELMOR_CONVERT
set -eu
art=$1
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Gradients, a radial pattern and hashed grain: enough detail that max and
# best differ.
python3 - "$work/made.bmp" <<'PY'
import struct, sys
w = h = 256
data = bytearray()
for y in range(h):
    for x in range(w):
        g = (((x * 7 + y * 13) & 0xFFFF) * 2654435761) >> 16 & 31
        data += bytes(((((x * x + y * y) >> 8) + g) & 255, (y + ((x ^ y) & 63) + g) & 255,
                       (x + (x * y >> 9) + g) & 255))
head = b"BM" + struct.pack("<IHHI", 54 + len(data), 0, 0, 54)
info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(data), 2835, 2835, 0, 0)
open(sys.argv[1], "wb").write(head + info + data)
PY
cp "$art/brick.bmp" "$art/sky.png" "$work/"
cp "$art/ui/brick.png" "$work/ui-brick.png"
cp "$art/ui/button.png" "$work/ui-button.png"

status=0
# Each line: the SHA-256, the picture, then the options beside -q -m.
while read -r expected picture options; do
  # shellcheck disable=SC2086
  "$@" -q -m $options -o "$work/out.vqt" "$work/$picture"
  got=$(sha256sum "$work/out.vqt" | cut -d' ' -f1)
  if [ "$got" != "$expected" ]; then
    echo "$got $picture $options (the table has $expected)"
    status=1
  fi
  rm -f "$work/out.vqt"
done <<'TABLE'
829db288cde258a719b3f4e54b32d704a56e9e284b8d2b29f3842b4080ad6b9a made.bmp --quality default
5d5db45568954676bbf4ddafc3bcba3512ecfe9d32dc857cd4c1a4e2faf13b86 made.bmp --quality best
eef31c6cffe4f5e8868742785e780cdae532be67ed7b667e70b8e83f38f44ec1 made.bmp --quality max
53032e291136caf2bcb3bc2e5f1a28a5b9fb18b9a7dfa106472e22c81ff89e8a made.bmp --mip-filter linear
d460102f1cb3637923af7ba0a66cfd785f4b9b43a645fbd4ef044383b49b66df made.bmp --mip-filter cubic
4bd4757102a29a51bb78d2a71638069cb679bfa4018ef5824587e7b9f998e414 made.bmp --mip-filter cubic --wrap
79a11bd9f1cca276075feacfbc817c59a53d7120822b3a9a99c99d3e3f19d063 made.bmp --mip-filter kaiser
ad0381569c762fd9fa1254421c7a4c437654630242dcbf0e22f2b6824b6a7a75 made.bmp --mip-filter kaiser --wrap
eb39ec0f7470d04379932e7a1ad19b689d71ddaa198738d05331116ed1f27a37 made.bmp --quality best --level-weight equal
6b0df4832a3e233a293db28f213379b25930bf8e441d0b9d81271f8eac642cb1 made.bmp --quality max --exact-levels 3
05f6d16a87de7684c1975a8924cb593a125c11b1517ebad0edc7f0e9e7e277de made.bmp --quality max --level-weight 2
3cc7e77077970dd18d1e2f99f8150211f882c98677e6d60979dc6549e7da353c made.bmp --resize 128x64
3e65ab83ff29f185b01ff5982690d2980bf2a38347463540539dd43be7678970 brick.bmp --quality default
b80af0d8a31b8c92494ec1d2f711643ccdfbfbc60c5729d024fbcc94b68327bf brick.bmp --quality best
b80af0d8a31b8c92494ec1d2f711643ccdfbfbc60c5729d024fbcc94b68327bf brick.bmp --quality max
c5523c96f6cefe20768c7daf1d2e4f24faff504388128b73727731769629e05d sky.png --quality default
e6c90bb2989e3cac60015f6a9813931534bbde8ff3fce49a5e01a6a042a5abd8 sky.png --quality best
e6c90bb2989e3cac60015f6a9813931534bbde8ff3fce49a5e01a6a042a5abd8 sky.png --quality max
292702756089ab78fb1320e6a9859edb30ea580464cd13bfe2b508dca156c075 ui-brick.png --quality default
292702756089ab78fb1320e6a9859edb30ea580464cd13bfe2b508dca156c075 ui-brick.png --quality best
292702756089ab78fb1320e6a9859edb30ea580464cd13bfe2b508dca156c075 ui-brick.png --quality max
ead1f156fce1b03fbc17cd11f3d39354260658bb600deac55a834ac0cf16dd47 ui-button.png --quality default
148e1df417341786ff03458e14dc9c656ba3fecdd0140954f310ebbd0549faec ui-button.png --mip-filter kaiser
adb50ee40f34fc400b976a4f49523ab1d2cbcdd8f0c173685cf393dbbf5e5605 ui-button.png --quality best
adb50ee40f34fc400b976a4f49523ab1d2cbcdd8f0c173685cf393dbbf5e5605 ui-button.png --quality max
TABLE
exit $status
