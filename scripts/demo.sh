#!/usr/bin/env bash
# Prepares the demo installation under demo/ (or $QORADM_ROOT) with the
# programs of the build in build/ (or $QOR_BUILD: qoradm and demo_setup):
# the users table with user " 0" (ADMIN) without a password, a template
# branch WZORZEC whose data set has a complete data group of every kind (the
# template for new data groups), the help table with the texts of the
# screens a newcomer meets, the launcher's menu script wmenu.scr and
# \BIN\QORADM, which starts this build's qoradm.
#
# A demo that is not there yet is made beside its place and moved there only
# when every step succeeded, so a failed step leaves no demo at all.
# A demo that is there is never moved or replaced: the program may be
# working on it. What it lacks is added in place, its tables opened shared
# and written under the suite's locks as the suite's programs do; looking at
# a complete demo only reads it. What cannot be added because a program has
# its table open is named in one line and left for a later run, and so is
# a template table whose memo or index is there without it (the table is not
# made over that file); the script fails only when the demo cannot be used
# or could not be made whole for another reason.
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

# The directories of a root and its \BIN\QORADM, written beside and renamed
# over the old one (a launcher may be starting it).
skeleton() {
  local root=$1
  mkdir -p "$root/ZQ/INSTAL" "$root/work" "$root/bin" "$root/registry"
  if [ ! -f "$root/bin/qoradm" ] || [ "$(cat "$root/bin/qoradm")" != "$(wrapper)" ]; then
    local new=$root/bin/.qoradm.$$
    wrapper >"$new"
    chmod +x "$new"
    mv -f "$new" "$root/bin/qoradm"
  fi
}

# Runs demo_setup on a root from its work directory (the program's trace
# file stays there).
setup() {
  local root=$1
  shift
  (cd "$root/work" && QORADM_ROOT=$root QORADM_REGISTRY=${QORADM_REGISTRY:-$root/registry} "$B/demo_setup" "$@")
}

if [ ! -e "$ROOT" ]; then
  STAGE=$(dirname "$ROOT")/.$(basename "$ROOT").new.$$
  trap 'rm -rf "$STAGE"' EXIT
  mkdir -p "$(dirname "$ROOT")"
  skeleton "$STAGE"
  setup "$STAGE"
  # -T: never into a directory that another run made meanwhile.
  mv -T "$STAGE" "$ROOT"
  exit 0
fi

trap 'rm -f "$ROOT/bin/.qoradm.$$"' EXIT
skeleton "$ROOT"
setup "$ROOT" --check || setup "$ROOT"
