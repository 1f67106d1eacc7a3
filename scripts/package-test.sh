#!/usr/bin/env bash
# Builds the Debian packages from a configured and built tree (default
# build/), unpacks them into scratch roots and checks them the way users and
# build machines meet them:
# - pelmor-convert: the picture libraries but no Qt in its dependencies, no
#   Qt among its program's libraries;
#   the converter converts; its CMake package builds examples/textures with
#   make and with ninja, in a root where no Qt can be found, into textures
#   equal to the converter's own bytes, built again only when a picture
#   changes.
# - pelmor (when the application is built): depends on pelmor-convert of the
#   same version, starts, its desktop entry validates.
# - libpelmor0 and libpelmor-dev: the shared library under its soname with
#   its shlibs, the header, static library, pelmor.pc and Pelmor::pelmor;
#   examples/c builds against them alone, with CMake and with pkg-config
#   (shared and static), and writes the converter's bytes.
# - python3-pelmor (when the module is built): the module where Debian's
#   interpreter looks, depending on libpelmor and numpy; examples/python
#   runs on it and writes the converter's bytes.
# Needs root for the mount namespace that hides Qt.
# Usage: scripts/package-test.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$(pwd)
build=$(cd "${1:-build}" && pwd)

fail() { echo "package-test: $*" >&2; exit 1; }

version=$(sed -n 's/^#define PELMOR_VERSION "\(.*\)"$/\1/p' "$build/generated/version.h")
[ -n "$version" ] || fail "no version in $build/generated/version.h"
arch=$(dpkg --print-architecture)
convert_deb="$build/pelmor-convert_${version}_${arch}.deb"
app_deb="$build/pelmor_${version}_${arch}.deb"
abi=$(sed -n 's/^#define PELMOR_ABI_VERSION \(.*\)$/\1/p' "$build/generated/include/pelmor_version.h")
[ -n "$abi" ] || fail "no ABI version in $build/generated/include/pelmor_version.h"
lib_deb="$build/libpelmor${abi}_${version}_${arch}.deb"
dev_deb="$build/libpelmor-dev_${version}_${arch}.deb"

rm -f "$convert_deb" "$app_deb" "$lib_deb" "$dev_deb" "$build"/python3-pelmor_*.deb
if ! (cd "$build" && cpack -G DEB >cpack.log 2>&1); then
    cat "$build/cpack.log" >&2
    fail "cpack failed"
fi
[ -f "$convert_deb" ] || fail "cpack made no $convert_deb"
gui=0
[ -f "$build/bin/pelmor" ] && gui=1
[ "$gui" = 0 ] || [ -f "$app_deb" ] || fail "cpack made no $app_deb"

[ "$(dpkg-deb -f "$convert_deb" Package)" = pelmor-convert ] || fail "wrong package name"
[ "$(dpkg-deb -f "$convert_deb" Version)" = "$version" ] || fail "wrong package version"
# Dependencies come from dpkg-shlibdeps; without them apt would install a
# package whose programs cannot start.
depends=$(dpkg-deb -f "$convert_deb" Depends)
echo "$depends" | grep -q 'libc6' || fail "no computed dependencies: $depends"
# The picture libraries the readers are built on.
for lib in libspng0 libturbojpeg0 libwebp7 libwebpdemux2 libgif7; do
    echo "$depends" | grep -q "$lib" || fail "pelmor-convert does not depend on $lib: $depends"
done
! echo "$depends" | grep -qi 'qt' || fail "pelmor-convert depends on Qt: $depends"

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg -x "$convert_deb" "$root/convert"
convert="$root/convert/usr/bin/pelmor-convert"
! readelf -d "$convert" | grep NEEDED | grep -qi qt || fail "pelmor-convert links Qt"

expect=(usr/bin/pelmor-convert usr/share/man/man1/pelmor-convert.1.gz
        usr/share/mime/packages/pelmor.xml
        usr/share/icons/hicolor/scalable/mimetypes/image-x-pelmor-vqt.svg)
for size in 16 22 24 32 48 64 128 256; do
    expect+=("usr/share/icons/hicolor/${size}x${size}/mimetypes/image-x-pelmor-vqt.png")
done
cmake_dir=$(cd "$root/convert" && find usr -type d -path '*/cmake/Pelmor' | head -n 1)
[ -n "$cmake_dir" ] || fail "pelmor-convert has no CMake package"
expect+=("$cmake_dir/PelmorConfig.cmake" "$cmake_dir/PelmorConfigVersion.cmake"
         "$cmake_dir/PelmorTargets.cmake")
for f in "${expect[@]}"; do
    [ -s "$root/convert/$f" ] || fail "pelmor-convert lacks /$f"
done
[ ! -e "$root/convert/usr/bin/pelmor" ] || fail "pelmor-convert holds the application"

if [ "$gui" = 1 ]; then
    [ "$(dpkg-deb -f "$app_deb" Package)" = pelmor ] || fail "wrong application package name"
    dpkg-deb -f "$app_deb" Depends | grep -q "pelmor-convert (= $version)" ||
        fail "pelmor does not depend on pelmor-convert $version: $(dpkg-deb -f "$app_deb" Depends)"
    dpkg -x "$app_deb" "$root/app"
    for f in usr/bin/pelmor usr/share/applications/pelmor.desktop usr/share/man/man1/pelmor.1.gz \
             usr/share/icons/hicolor/scalable/apps/pelmor.svg usr/share/icons/hicolor/48x48/apps/pelmor.png; do
        [ -s "$root/app/$f" ] || fail "pelmor lacks /$f"
    done
    [ ! -e "$root/app/usr/bin/pelmor-convert" ] || fail "pelmor holds the converter too"
    desktop-file-validate "$root/app/usr/share/applications/pelmor.desktop" ||
        fail "the desktop entry does not validate"
    # The application runs until it is closed, so still running after a few
    # seconds means it came up; exiting 0 at once is also fine.
    status=0
    QT_QPA_PLATFORM=offscreen timeout 3 "$root/app/usr/bin/pelmor" >/dev/null 2>&1 || status=$?
    [ "$status" = 0 ] || [ "$status" = 124 ] || fail "pelmor exits with status $status"
fi

for page in "$root"/*/usr/share/man/man1/*.gz; do
    gzip -t "$page" || fail "broken $page"
done
for exe in "$root"/*/usr/bin/*; do
    if ldd "$exe" | grep -q 'not found'; then
        ldd "$exe" >&2
        fail "$(basename "$exe") has unresolved libraries"
    fi
done

"$convert" --version | grep -qF "$version" || fail "pelmor-convert --version does not say $version"

# A real conversion: a 16 x 16 24-bit bitmap to a mipmapped texture beside
# it, and that texture back to a bitmap.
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
[ "$(head -c 4 "$work/tile.vqt")" = 0tqv ] || fail "tile.vqt does not start with 0tqv"
# Header, codebook and the index maps of 8x8, 4x4, 2x2 and 1x1 blocks.
[ "$(stat -c %s "$work/tile.vqt")" = $((20 + 2048 + 64 + 16 + 4 + 1)) ] ||
    fail "tile.vqt is $(stat -c %s "$work/tile.vqt") bytes"
"$convert" -q -o "$work/back.bmp" "$work/tile.vqt" || fail "decoding tile.vqt failed"
[ "$(stat -c %s "$work/back.bmp")" = 822 ] || fail "back.bmp is not a 24-bit 16 x 16 bitmap"
echo "package-test: converted a bitmap with the installed pelmor-convert"

# The game-side example, built against the unpacked package alone: Qt's
# CMake files, headers and libraries are hidden in a mount namespace, and
# CMake looks nowhere but the package's root.
example="$root/example-src"
cp -a "$source_dir/examples/textures" "$example"
sources=(art/brick.bmp art/sky.png art/ui/brick.png art/ui/button.png)
hide_qt='
set -e
empty=$(mktemp -d)
for d in /usr/lib/*/cmake/Qt6* /usr/include/*/qt6 /usr/lib/qt6; do
    [ -d "$d" ] && mount --bind "$empty" "$d"
done
for f in /usr/lib/*/libQt6*; do
    [ -f "$f" ] && mount --bind /dev/null "$f"
done
'
build_example() {  # generator, build folder
    unshare -m sh -c "$hide_qt"'
        for f in /usr/lib/*/libQt6Core.so.6 /usr/lib/*/cmake/Qt6/Qt6Config.cmake; do
            if [ -s "$f" ]; then echo "Qt6 is still reachable: $f" >&2; exit 1; fi
        done
        cmake -S "$0" -B "$2" -G "$1" -DCMAKE_PREFIX_PATH="$3/usr" \
            -DCMAKE_FIND_USE_CMAKE_SYSTEM_PATH=OFF -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF \
            -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF >"$2.log" 2>&1 || { cat "$2.log" >&2; exit 1; }
        grep -q "Pelmor_DIR:PATH=$3/" "$2/CMakeCache.txt" || { echo "Pelmor found outside the package" >&2; exit 1; }
        cmake --build "$2" -j2 >>"$2.log" 2>&1 || { cat "$2.log" >&2; exit 1; }
    ' "$example" "$1" "$2" "$root/convert"
}
for generator in "Unix Makefiles" Ninja; do
    out="$root/example-${generator// /-}"
    build_example "$generator" "$out" || fail "examples/textures does not build with $generator"
    for source in "${sources[@]}"; do
        texture="$out/textures/${source%???}vqt"
        "$convert" -q --quality best -m -o "$root/expected.vqt" "$example/$source"
        cmp -s "$texture" "$root/expected.vqt" ||
            fail "$generator: $texture is not what pelmor-convert writes for $source"
    done
    # Nothing to do when nothing changed; one picture changed, one texture.
    build_again() {
        unshare -m sh -c "$hide_qt"'cmake --build "$0" -j2 >>"$0.log" 2>&1' "$out"
    }
    sleep 1
    touch "$root/mark"
    build_again || fail "$generator: a second build failed"
    [ -z "$(find "$out/textures" -name '*.vqt' -newer "$root/mark")" ] ||
        fail "$generator: a build with nothing changed built textures again"
    touch "$example/art/sky.png"
    build_again || fail "$generator: a build after a change failed"
    rebuilt=$(cd "$out/textures" && find . -name '*.vqt' -newer "$root/mark" | tr '\n' ' ')
    [ "$rebuilt" = "./art/sky.vqt " ] ||
        fail "$generator: touching art/sky.png built again: $rebuilt"
done
echo "package-test: examples/textures builds with make and ninja against pelmor-convert alone"

# The C library's packages.
[ -f "$lib_deb" ] && [ -f "$dev_deb" ] || fail "cpack made no $lib_deb and $dev_deb"
[ "$(dpkg-deb -f "$lib_deb" Section)" = libs ] || fail "libpelmor$abi is not in section libs"
dpkg-deb -f "$lib_deb" Depends | grep -q libspng0 || fail "libpelmor$abi has no computed dependencies"
dpkg-deb --ctrl-tarfile "$lib_deb" | tar -xO ./shlibs | grep -q "^libpelmor $abi libpelmor$abi" ||
    fail "libpelmor$abi has no shlibs file"
dpkg-deb -f "$dev_deb" Depends | grep -q "libpelmor$abi (= $version)" ||
    fail "libpelmor-dev does not depend on libpelmor$abi $version"
# The converter keeps the engine linked in (its start and its bytes stay as they were).
! readelf -d "$convert" | grep NEEDED | grep -q libpelmor || fail "pelmor-convert links libpelmor"
lib_root="$root/lib"
for deb in "$lib_deb" "$dev_deb" "$convert_deb"; do dpkg -x "$deb" "$lib_root"; done
libdir=$(dirname "$(cd "$lib_root" && find usr -name "libpelmor.so.$abi" | head -n 1)")
[ "$libdir" != . ] || fail "libpelmor$abi holds no libpelmor.so.$abi"
[ -e "$root/lib/$libdir/libpelmor.so" ] && [ -e "$root/lib/$libdir/libpelmor.a" ] ||
    fail "libpelmor-dev lacks libpelmor.so or libpelmor.a"
dpkg -x "$lib_deb" "$root/runtime"
[ ! -e "$root/runtime/$libdir/libpelmor.so" ] && [ -z "$(find "$root/runtime" -name '*.h')" ] ||
    fail "libpelmor$abi holds development files"
[ "$(objdump -p "$lib_root/$libdir/libpelmor.so.$abi" | awk '$1 == "SONAME" { print $2 }')" = \
  "libpelmor.so.$abi" ] || fail "libpelmor.so.$abi has another soname"

c_example="$root/c-src"
cp -a "$source_dir/examples/c" "$c_example"
picture="$source_dir/examples/textures/art/sky.png"
"$convert" -q --quality best -m -o "$root/expected.vqt" "$picture"
check_c_example() {  # program, how it was built
    LD_LIBRARY_PATH="$lib_root/$libdir" "$1" "$picture" "$root/c.vqt" >"$root/c.log" 2>&1 ||
        { cat "$root/c.log" >&2; fail "examples/c ($2) failed"; }
    cmp -s "$root/c.vqt" "$root/expected.vqt" ||
        fail "examples/c ($2) does not write what pelmor-convert writes"
    rm -f "$root/c.vqt"
}
# With CMake, from the unpacked packages alone (Qt hidden as above).
unshare -m sh -c "$hide_qt"'
    cmake -S "$0" -B "$1/c-build" -DCMAKE_PREFIX_PATH="$1/lib/usr" \
        -DCMAKE_FIND_USE_CMAKE_SYSTEM_PATH=OFF -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF \
        -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF >"$1/c-build.log" 2>&1 &&
    grep -q "Pelmor_DIR:PATH=$1/lib/" "$1/c-build/CMakeCache.txt" &&
    cmake --build "$1/c-build" >>"$1/c-build.log" 2>&1 || { cat "$1/c-build.log" >&2; exit 1; }
' "$c_example" "$root" || fail "examples/c does not build with CMake against the packages"
check_c_example "$root/c-build/compress" CMake
# With pkg-config, shared and static.
# First the packages', then the system's for the picture libraries pelmor.pc requires.
pc() { PKG_CONFIG_PATH="$lib_root/$libdir/pkgconfig" pkg-config "$@"; }
pc --exists pelmor || fail "pkg-config does not find pelmor.pc"
[ "$(pc --modversion pelmor)" = "$version" ] || fail "pelmor.pc has version $(pc --modversion pelmor)"
# shellcheck disable=SC2046
cc -std=c99 -Wall -Werror "$c_example/compress.c" $(pc --cflags --libs pelmor) -o "$root/c-shared" ||
    fail "examples/c does not build with pkg-config"
check_c_example "$root/c-shared" "pkg-config"
# shellcheck disable=SC2046
cc -std=c99 -Wall -Werror "$c_example/compress.c" $(pc --cflags pelmor) \
    $(pc --static --libs pelmor | sed 's/-lpelmor /-l:libpelmor.a /') -o "$root/c-static" ||
    fail "examples/c does not build with libpelmor.a"
! readelf -d "$root/c-static" | grep NEEDED | grep -q libpelmor || fail "the static build links libpelmor.so"
check_c_example "$root/c-static" "libpelmor.a"
echo "package-test: examples/c builds against libpelmor-dev alone (CMake, pkg-config, static)"

# python3-pelmor: on Debian's interpreter with libpelmor alone (the module
# finds the library where the package puts it), examples/python writes the
# converter's bytes.
python_deb="$build/python3-pelmor_${version}_${arch}.deb"
if [ -f "$build/python/pelmor.cpython-"*.so ]; then
    [ -f "$python_deb" ] || fail "cpack made no $python_deb"
    dpkg-deb -f "$python_deb" Depends | grep -q "libpelmor$abi (= $version)" ||
        fail "python3-pelmor does not depend on libpelmor$abi $version"
    dpkg-deb -f "$python_deb" Depends | grep -q "python3-numpy" ||
        fail "python3-pelmor does not depend on python3-numpy"
    dpkg -x "$lib_deb" "$root/python"
    dpkg -x "$python_deb" "$root/python"
    module=$(cd "$root/python" && find usr -name 'pelmor.cpython-*.so' | head -n 1)
    [ "$(dirname "$module")" = usr/lib/python3/dist-packages ] ||
        fail "python3-pelmor puts its module at /$module"
    PYTHONPATH="$root/python/usr/lib/python3/dist-packages" LD_LIBRARY_PATH="$root/python/$libdir" \
        /usr/bin/python3 "$source_dir/examples/python/compress.py" "$picture" "$root/py.vqt" \
        >"$root/py.log" 2>&1 || { cat "$root/py.log" >&2; fail "examples/python failed"; }
    cmp -s "$root/py.vqt" "$root/expected.vqt" ||
        fail "examples/python does not write what pelmor-convert writes"
    echo "package-test: examples/python runs on python3-pelmor and libpelmor$abi alone"
fi

packages=$(basename "$convert_deb")
packages="$packages, $(basename "$lib_deb"), $(basename "$dev_deb")"
[ ! -f "$python_deb" ] || packages="$packages, $(basename "$python_deb")"
[ "$gui" = 0 ] || packages="$packages and $(basename "$app_deb")"
echo "package-test: $packages build, unpack and run"
