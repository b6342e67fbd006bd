#!/usr/bin/env bash
# Builds everything under ThreadSanitizer into build-tsan/ (or $QOR_TSAN_BUILD)
# and runs the tests there. ThreadSanitizer cannot share a build with the
# address sanitizer (scripts/sanitize.sh), so it has a folder of its own.
# A report stops the program that made it, so its test fails; the reports of
# every process are written under build-tsan/tsan-logs/ and shown at the end,
# and any report fails the run. Not part of the ordinary test run.
# Extra arguments go to ctest (e.g. -R Ntx). QOR_TSAN_TARGETS names the
# targets to build (default: all).
set -euo pipefail
cd "$(dirname "$0")/.."
B=${QOR_TSAN_BUILD:-build-tsan}
mkdir -p "$B/tsan-logs"
LOGS=$(cd "$B/tsan-logs" && pwd)
rm -f "$LOGS"/report.*
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:log_path=$LOGS/report"
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
[ -f "$B/build.ninja" ] || cmake -S . -B "$B" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQORADM_TSAN=ON -DQORADM_BENCH=OFF "${launcher[@]}" >/dev/null
# shellcheck disable=SC2086
cmake --build "$B" -j"${QOR_JOBS:-4}" ${QOR_TSAN_TARGETS:+--target $QOR_TSAN_TARGETS}
rm -f "$LOGS"/report.*  # test discovery at build time runs the programs too
rc=0
(cd "$B" && ctest --output-on-failure -j"${QOR_JOBS:-4}" "$@") || rc=$?
if compgen -G "$LOGS/report.*" >/dev/null; then
  for f in "$LOGS"/report.*; do
    echo "=== $f"
    cat "$f"
  done
  echo "sanitizer reports: $(ls "$LOGS" | wc -l) (in $LOGS)"
  [ "$rc" -ne 0 ] || rc=1
fi
exit "$rc"
