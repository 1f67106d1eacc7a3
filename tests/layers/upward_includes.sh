#!/bin/sh
# Usage: upward_includes.sh CMAKE BUILD_DIR [PROBE HEADER]...
# Builds each probe target, which must fail because HEADER is not found.
cmake=$1
build=$2
shift 2
status=0
while [ $# -ge 2 ]; do
  probe=$1
  header=$2
  shift 2
  if output=$("$cmake" --build "$build" --target "$probe" 2>&1); then
    echo "$probe: built, though it includes $header"
    status=1
  elif ! printf '%s\n' "$output" | grep -q "$header: No such file or directory"; then
    echo "$probe: failed, but not for want of $header:"
    printf '%s\n' "$output" | tail -n 20
    status=1
  else
    echo "$probe: refused $header"
  fi
done
exit $status
