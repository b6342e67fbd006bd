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
# shellcheck source=scripts/sanitizer_run.sh
source scripts/sanitizer_run.sh
run_tests_and_show_reports "$B" "$LOGS" "$@"
