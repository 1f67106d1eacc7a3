#!/usr/bin/env bash
# Builds the Debian package from a configured and built tree (default build/),
# unpacks it into a scratch root and checks the installed programs the way a
# user meets them: the converter converts, the application starts, the
# desktop entry validates, every library resolves.
# Usage: scripts/package-test.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build}" && pwd)

fail() { echo "package-test: $*" >&2; exit 1; }

version=$(sed -n 's/^#define PELMOR_VERSION "\(.*\)"$/\1/p' "$build/generated/version.h")
[ -n "$version" ] || fail "no version in $build/generated/version.h"
deb="$build/pelmor_${version}_$(dpkg --print-architecture).deb"

rm -f "$deb"
if ! (cd "$build" && cpack -G DEB >cpack.log 2>&1); then
    cat "$build/cpack.log" >&2
    fail "cpack failed"
fi
[ -f "$deb" ] || fail "cpack made no $deb"

[ "$(dpkg-deb -f "$deb" Package)" = pelmor ] || fail "wrong package name"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "wrong package version"
# Dependencies come from dpkg-shlibdeps; without them apt would install a
# package whose programs cannot start.
dpkg-deb -f "$deb" Depends | grep -q 'libc6' || fail "no computed dependencies: $(dpkg-deb -f "$deb" Depends)"

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg -x "$deb" "$root"

gui=0
[ -e "$root/usr/bin/pelmor" ] && gui=1
expect=(usr/bin/pelmor-convert usr/share/man/man1/pelmor-convert.1.gz
        usr/share/mime/packages/pelmor.xml
        usr/share/icons/hicolor/scalable/mimetypes/image-x-pelmor-vqt.svg)
for size in 16 22 24 32 48 64 128 256; do
    expect+=("usr/share/icons/hicolor/${size}x${size}/mimetypes/image-x-pelmor-vqt.png")
    [ "$gui" = 1 ] && expect+=("usr/share/icons/hicolor/${size}x${size}/apps/pelmor.png")
done
[ "$gui" = 1 ] && expect+=(usr/share/applications/pelmor.desktop usr/share/man/man1/pelmor.1.gz
                           usr/share/icons/hicolor/scalable/apps/pelmor.svg)
for f in "${expect[@]}"; do
    [ -s "$root/$f" ] || fail "package lacks /$f"
done
for page in "$root"/usr/share/man/man1/*.gz; do
    gzip -t "$page" || fail "broken $page"
done

for exe in "$root"/usr/bin/*; do
    if ldd "$exe" | grep -q 'not found'; then
        ldd "$exe" >&2
        fail "$(basename "$exe") has unresolved libraries"
    fi
done

if [ "$gui" = 1 ]; then
    desktop-file-validate "$root/usr/share/applications/pelmor.desktop" ||
        fail "the desktop entry does not validate"
    # The application runs until it is closed, so still running after a few
    # seconds means it came up; exiting 0 at once is also fine.
    status=0
    QT_QPA_PLATFORM=offscreen timeout 3 "$root/usr/bin/pelmor" >/dev/null 2>&1 || status=$?
    [ "$status" = 0 ] || [ "$status" = 124 ] || fail "pelmor exits with status $status"
fi

convert="$root/usr/bin/pelmor-convert"
"$convert" --version | grep -qF "$version" || fail "pelmor-convert --version does not say $version"

# A real conversion once the converter takes its options: a 16 x 16 24-bit
# bitmap to a mipmapped texture beside it, and that texture back to a bitmap.
if "$convert" --help 2>&1 | grep -q -- '--mipmap'; then
    work="$root/work"
    mkdir -p "$work"
    read -ra hex <<<"$(printf '%02x ' {0..255})"
    byte() { printf "\\x${hex[$1 & 255]}"; }
    le32() { byte "$1"; byte $(($1 >> 8)); byte $(($1 >> 16)); byte $(($1 >> 24)); }
    {
        printf 'BM'; le32 $((54 + 16 * 16 * 3)); le32 0; le32 54
        le32 40; le32 16; le32 16; printf '\x01\x00\x18\x00'; le32 0; le32 $((16 * 16 * 3))
        le32 2835; le32 2835; le32 0; le32 0
        for ((y = 0; y < 16; y++)); do
            for ((x = 0; x < 16; x++)); do
                byte $((x * 16)); byte $((y * 16)); byte $(((x ^ y) * 16))
            done
        done
    } >"$work/tile.bmp"
    [ "$(stat -c %s "$work/tile.bmp")" = 822 ] || fail "test bitmap was not written whole"

    "$convert" -q -m "$work/tile.bmp" || fail "pelmor-convert -m tile.bmp failed"
    [ -f "$work/tile.vqt" ] || fail "no tile.vqt beside tile.bmp"
    [ "$(head -c 4 "$work/tile.vqt")" = 0tqv ] || fail "tile.vqt does not start with 0tqv"
    # Header, codebook and the index maps of 8x8, 4x4, 2x2 and 1x1 blocks.
    [ "$(stat -c %s "$work/tile.vqt")" = $((20 + 2048 + 64 + 16 + 4 + 1)) ] ||
        fail "tile.vqt is $(stat -c %s "$work/tile.vqt") bytes"

    "$convert" -q -o "$work/back.bmp" "$work/tile.vqt" || fail "decoding tile.vqt failed"
    [ "$(head -c 2 "$work/back.bmp")" = BM ] || fail "back.bmp is not a bitmap"
    [ "$(stat -c %s "$work/back.bmp")" = 822 ] || fail "back.bmp is not a 24-bit 16 x 16 bitmap"
    echo "package-test: converted a bitmap with the installed pelmor-convert"
fi

echo "package-test: $(basename "$deb") builds, unpacks and runs"
