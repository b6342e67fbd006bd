#!/usr/bin/env bash
# Configures and builds everything into build/ (or $QOR_BUILD).
set -euo pipefail
cd "$(dirname "$0")/.."
B=${QOR_BUILD:-build}
[ -f "$B/build.ninja" ] || cmake -S . -B "$B" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$B" -j"$(nproc)"
