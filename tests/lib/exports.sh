#!/bin/sh
# The shared library exports the functions pelmor.h declares, each one, and
# nothing else; its name carries the ABI version.
#   exports.sh LIBPELMOR.so PELMOR_H ABI_VERSION
set -eu
lib=$1 header=$2 abi=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sed -n 's/^PELMOR_API [^(]*[ *]\(pelmor_[a-z0-9_]*\)(.*/\1/p' "$header" | sort >"$work/declared"
nm -D --defined-only "$lib" | awk '$2 != "A" { sub(/@.*/, "", $3); print $3 }' | sort >"$work/exported"
[ -s "$work/declared" ] || { echo "no functions found in $header"; exit 1; }
if ! cmp -s "$work/declared" "$work/exported"; then
  echo "exported symbols differ from the header's functions (< header, > library):"
  diff "$work/declared" "$work/exported" || true
  exit 1
fi
soname=$(objdump -p "$lib" | awk '$1 == "SONAME" { print $2 }')
[ "$soname" = "libpelmor.so.$abi" ] || { echo "soname $soname, not libpelmor.so.$abi"; exit 1; }
echo "libpelmor exports the $(wc -l <"$work/declared") functions of pelmor.h alone, as $soname"
