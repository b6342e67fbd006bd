#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh
cd "${QOR_BUILD:-build}"
# The tests' scratch tables on a memory file system where the machine has
# one: COMMIT, the upgrade and every file written whole sync to the disk,
# which there costs nothing. A TMPDIR the caller gives is kept.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ] && [ "$(stat -f -c %T /dev/shm 2>/dev/null)" = tmpfs ]; then
  scratch=$(mktemp -d /dev/shm/qor_tests.XXXXXX)
  chmod 1777 "$scratch"  # as /tmp: the tests that run a child as another user make files there too
  trap 'rm -rf "$scratch"' EXIT
  export TMPDIR=$scratch
fi
ctest --output-on-failure -j"$(nproc)" "$@"
