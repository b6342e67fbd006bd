#!/usr/bin/env bash
# Installs what is missing, builds the program and its demo tools (not the
# tests), prepares the demo installation under demo/ (or $QORADM_ROOT; see
# scripts/demo.sh: an existing demo is completed in place, so another
# program may be working on it) and starts the program on it in demo/work.
# The demo keeps its registry in demo/registry unless QORADM_REGISTRY says
# otherwise.
# Arguments go to qoradm.
set -euo pipefail
cd "$(dirname "$0")/.."
B=${QOR_BUILD:-build}
[[ $B = /* ]] || B=$PWD/$B
ROOT=${QORADM_ROOT:-$PWD/demo}
[[ $ROOT = /* ]] || ROOT=$PWD/$ROOT
say() { printf 'run.sh: %s\n' "$*"; }
say "checking the Debian packages (installing those missing)"
bash scripts/deps.sh
say "building qoradm, launcher_demo and demo_setup in $B"
QOR_BUILD=$B bash scripts/build.sh qoradm launcher_demo demo_setup
say "preparing the demo installation in $ROOT"
QOR_BUILD=$B QORADM_ROOT=$ROOT bash scripts/demo.sh
export QORADM_ROOT=$ROOT
export QORADM_REGISTRY=${QORADM_REGISTRY:-$ROOT/registry}
export LANG=${LANG:-C.UTF-8}
say "starting qoradm in $ROOT/work"
cd "$ROOT/work"
exec "$B/qoradm" "$@"
