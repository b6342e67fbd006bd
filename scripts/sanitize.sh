#!/usr/bin/env bash
# Builds everything under AddressSanitizer (with LeakSanitizer) and
# UndefinedBehaviorSanitizer into build-san/ (or $QOR_SAN_BUILD) and runs every
# test there. A report stops the program that made it, so its test fails; the
# reports of every process (programs run in tmux and helper processes too)
# are written under build-san/san-logs/ and shown at the end, and any report
# fails the run. Not part of the ordinary test run: the build is slower.
# Extra arguments go to ctest (e.g. -R Ntx). QOR_SAN_TARGETS names the targets
# to build (default: all; e.g. QOR_SAN_TARGETS=test_xbase ... -R NtxTree).
# A death test's deliberate crash sends its report to the child's stderr
# (__sanitizer_set_report_path("stderr")), not here.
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
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
[ -f "$B/build.ninja" ] || cmake -S . -B "$B" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQORADM_SANITIZE=ON -DQORADM_BENCH=OFF "${launcher[@]}" >/dev/null
# shellcheck disable=SC2086
cmake --build "$B" -j"${QOR_JOBS:-4}" ${QOR_SAN_TARGETS:+--target $QOR_SAN_TARGETS}
# shellcheck source=scripts/sanitizer_run.sh
source scripts/sanitizer_run.sh
run_tests_and_show_reports "$B" "$LOGS" "$@"
