#!/bin/sh
# Checks the installed data files as their consumers read them: the MIME
# entry through shared-mime-info's own compiler, the manual pages through
# groff with every warning on, the icon PNGs against the size in their name.
# Usage: check-data.sh PACKAGING_DIR MAN_DIR ICON_DIR. Exit 77 when no tool
# for any check is installed.
set -eu
src=$1 man=$2 icons=$3
ran=0 failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }

if command -v update-mime-database >/dev/null 2>&1; then
    ran=1
    tmp=$(mktemp -d)
    trap 'rm -rf "$tmp"' EXIT
    mkdir -p "$tmp/mime/packages"
    cp "$src/pelmor.xml" "$tmp/mime/packages/"
    if ! XDG_DATA_DIRS="$tmp" update-mime-database "$tmp/mime" >"$tmp/log" 2>&1 || [ -s "$tmp/log" ]; then
        fail "update-mime-database rejects pelmor.xml:"; cat "$tmp/log" >&2
    fi
    [ -f "$tmp/mime/image/x-pelmor-vqt.xml" ] || fail "image/x-pelmor-vqt was not compiled"
    grep -q ':image/x-pelmor-vqt:\*\.vqt' "$tmp/mime/globs2" || fail "no *.vqt glob in globs2"
    grep -q '0tqv' "$tmp/mime/magic" || fail "no 0tqv magic"
    grep -qx "image/x-pelmor-vqt:image-x-pelmor-vqt" "$tmp/mime/icons" || fail "no icon for the type"
fi

if command -v groff >/dev/null 2>&1; then
    ran=1
    for page in "$man"/*.1; do
        out=$(groff -man -ww -z -Tutf8 "$page" 2>&1) || fail "groff fails on $page"
        [ -z "$out" ] || fail "groff warns on $page: $out"
        if grep -q "@[A-Z_]*@" "$page"; then fail "unreplaced placeholder in $page"; fi
    done
fi

# Width and height are the big-endian words at offsets 16 and 20 of a PNG.
if command -v od >/dev/null 2>&1; then
    ran=1
    for name in pelmor pelmor-doc; do
        for size in 16 22 24 32 48 64 128 256; do
            png="$icons/$name-$size.png"
            if [ ! -f "$png" ]; then fail "missing $png"; continue; fi
            dims=$(od -An -tu1 -j16 -N8 "$png" | awk '{ print $3*256+$4 "x" $7*256+$8 }')
            [ "$dims" = "${size}x${size}" ] || fail "$png is $dims"
        done
    done
fi

[ "$ran" = 1 ] || exit 77
exit "$failed"
