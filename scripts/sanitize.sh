#!/usr/bin/env bash
# Builds everything under AddressSanitizer (with LeakSanitizer) and
# UndefinedBehaviorSanitizer into build-san/ (or $QOR_SAN_BUILD) and runs every
# test there. A report stops the program that made it, so its test fails; the
# reports of every process (programs run in tmux and helper processes too)
# are written under build-san/san-logs/ and shown at the end, and any report
# fails the run. Not part of the ordinary test run: the build is slower.
# Extra arguments go to ctest (e.g. -R Ntx).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
B=${QOR_SAN_BUILD:-build-san}
mkdir -p "$B/san-logs"
LOGS=$(cd "$B/san-logs" && pwd)
rm -f "$LOGS"/report.*
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:detect_stack_use_after_return=1:strict_string_checks=1:check_initialization_order=1:log_path=$LOGS/report"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:log_path=$LOGS/report"
export LSAN_OPTIONS="suppressions=$ROOT/scripts/lsan.supp:print_suppressions=0"
[ -f "$B/build.ninja" ] || cmake -S . -B "$B" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQORADM_SANITIZE=ON -DQORADM_BENCH=OFF >/dev/null
cmake --build "$B" -j"${QOR_JOBS:-4}"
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
