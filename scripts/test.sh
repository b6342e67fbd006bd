#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. Compiler warnings
# are errors here (with g++ 12, which the tree is kept free of); QOR_WERROR=OFF
# lets a build with a warning go on.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
QOR_WERROR=${QOR_WERROR:-ON} bash scripts/build.sh
cd "${QOR_BUILD:-build}"
ctest --output-on-failure -j"$(nproc)" "$@"
