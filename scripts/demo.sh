#!/usr/bin/env bash
# Prepares the demo installation under demo/ (or $QORADM_ROOT) with the
# programs of the build in build/ (or $QOR_BUILD: qoradm and demo_setup):
# the users table with user " 0" (ADMIN) without a password, a template
# branch WZORZEC whose data set has a complete data group of every kind (the
# template for new data groups), the help table with the texts of the first
# menus, the launcher's menu script wmenu.scr and \BIN\QORADM, which starts
# this build's qoradm. Only what is missing is added: an existing demo keeps
# its data. The work is done on a copy beside the demo, which takes the
# demo's place only when every step succeeded, so a failed step leaves the
# demo as it was (or no demo at all).
set -euo pipefail
cd "$(dirname "$0")/.."
B=${QOR_BUILD:-build}
[[ $B = /* ]] || B=$PWD/$B
ROOT=${QORADM_ROOT:-$PWD/demo}
[[ $ROOT = /* ]] || ROOT=$PWD/$ROOT
ROOT=${ROOT%/}
for p in qoradm demo_setup; do
  [ -x "$B/$p" ] || { echo "demo.sh: $B/$p is not built (bash scripts/build.sh qoradm demo_setup)" >&2; exit 1; }
done

# The launcher's menu starts \BIN\QORADM: this build's program.
wrapper() {
  printf '#!/bin/sh\nexec %q "$@"\n' "$B/qoradm"
}

# Runs demo_setup on a root from its work directory (the program's trace
# file stays there).
setup() {
  local root=$1
  shift
  (cd "$root/work" && QORADM_ROOT=$root QORADM_REGISTRY=${QORADM_REGISTRY:-$root/registry} "$B/demo_setup" "$@")
}

complete() {
  [ -d "$ROOT/work" ] && [ -f "$ROOT/bin/qoradm" ] && [ "$(cat "$ROOT/bin/qoradm")" = "$(wrapper)" ] &&
    setup "$ROOT" --check
}

if [ -e "$ROOT" ] && complete; then
  exit 0
fi
STAGE=$(dirname "$ROOT")/.$(basename "$ROOT").new.$$
OLD=$(dirname "$ROOT")/.$(basename "$ROOT").old.$$
trap 'rm -rf "$STAGE" "$OLD"' EXIT
if [ -e "$ROOT" ]; then
  cp -a "$ROOT" "$STAGE"
else
  mkdir -p "$STAGE"
fi
mkdir -p "$STAGE/ZQ/INSTAL" "$STAGE/work" "$STAGE/bin" "$STAGE/registry"
wrapper >"$STAGE/bin/qoradm"
chmod +x "$STAGE/bin/qoradm"
setup "$STAGE"
if [ -e "$ROOT" ]; then
  mv "$ROOT" "$OLD"
  mv "$STAGE" "$ROOT" || { mv "$OLD" "$ROOT"; exit 1; }
else
  mv "$STAGE" "$ROOT"
fi
