#!/usr/bin/env bash
# Installs what is missing, builds Pelmor (Release, build/) and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/setup.sh
pelmor_setup
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)"
exec build/bin/pelmor "$@"
