#!/usr/bin/env bash
# Installs what is missing, builds, prepares a demo installation under demo/
# (or $QORADM_ROOT) and starts the program on it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh
ROOT=${QORADM_ROOT:-$PWD/demo}
mkdir -p "$ROOT/ZQ/INSTAL" "$ROOT/work"
export QORADM_ROOT=$ROOT
export LANG=${LANG:-C.UTF-8}
cd "$ROOT/work"
exec "$OLDPWD/${QOR_BUILD:-build}/qoradm" "$@"
