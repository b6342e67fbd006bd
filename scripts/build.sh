#!/usr/bin/env bash
# Configures and builds into build/ (or $QOR_BUILD): everything, or only the
# targets named (e.g. bash scripts/build.sh qoradm test_startup), with
# $QOR_JOBS jobs (default: one a core). QOR_WERROR=ON or OFF sets whether
# warnings are errors (QORADM_WERROR); the build folder keeps the choice.
set -euo pipefail
cd "$(dirname "$0")/.."
B=${QOR_BUILD:-build}
# ccache, when the machine has it, lets several checkouts share compiled objects.
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
werror=()
[ -n "${QOR_WERROR:-}" ] && werror=(-DQORADM_WERROR="$QOR_WERROR")
if [ ! -f "$B/build.ninja" ]; then
  cmake -S . -B "$B" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" "${werror[@]}" >/dev/null
elif ((${#werror[@]})); then
  cmake -S . -B "$B" "${werror[@]}" >/dev/null
fi
targets=()
(($#)) && targets=(--target "$@")
cmake --build "$B" -j"${QOR_JOBS:-$(nproc)}" "${targets[@]}"
