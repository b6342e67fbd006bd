#!/usr/bin/env bash
# Configures and builds into build/ (or $QOR_BUILD): everything, or only the
# targets named (e.g. bash scripts/build.sh qoradm test_startup), with
# $QOR_JOBS jobs (default: one a core). QOR_WERROR=OFF lets a build with a
# compiler warning go on.
set -euo pipefail
cd "$(dirname "$0")/.."
B=${QOR_BUILD:-build}
# ccache, when the machine has it, lets several checkouts share compiled objects.
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
# Warnings are errors unless QOR_WERROR=OFF (with g++ 12 only: QORADM_WERROR).
werror=${QOR_WERROR:-ON}
if [ ! -f "$B/build.ninja" ]; then
  cmake -S . -B "$B" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" -DQORADM_WERROR="$werror" >/dev/null
elif ! grep -qx "QORADM_WERROR:BOOL=$werror" "$B/CMakeCache.txt"; then
  cmake -S . -B "$B" -DQORADM_WERROR="$werror" >/dev/null
fi
targets=()
(($#)) && targets=(--target "$@")
cmake --build "$B" -j"${QOR_JOBS:-$(nproc)}" "${targets[@]}"
