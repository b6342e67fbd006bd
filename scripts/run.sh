#!/usr/bin/env bash
# Installs what is missing, builds, prepares a demo installation under demo/
# (or $QORADM_ROOT) whose users table holds user " 0" (ADMIN) without a
# password, and starts the program on it. The demo keeps its registry in
# demo/registry unless QORADM_REGISTRY says otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh
B=${QOR_BUILD:-build}
[[ $B = /* ]] || B=$PWD/$B
BIN=$B/qoradm
ROOT=${QORADM_ROOT:-$PWD/demo}
mkdir -p "$ROOT/ZQ/INSTAL" "$ROOT/work"
export QORADM_ROOT=$ROOT
export QORADM_REGISTRY=${QORADM_REGISTRY:-$ROOT/registry}
export LANG=${LANG:-C.UTF-8}
"$BIN" --new-installation
cd "$ROOT/work"
exec "$BIN" "$@"
