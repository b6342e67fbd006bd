# shellcheck shell=bash
# Sourced by scripts/sanitize.sh and scripts/tsan.sh once their build is done.
# run_tests_and_show_reports BUILD LOGS [ctest arguments]: runs the tests in
# BUILD and shows every sanitizer report written under LOGS. Returns ctest's
# status, or 1 when the tests passed but some process wrote a report.
run_tests_and_show_reports() {
  local build=$1 logs=$2
  shift 2
  rm -f "$logs"/report.*  # test discovery at build time runs the programs too
  local rc=0
  (cd "$build" && ctest --output-on-failure -j"${QOR_JOBS:-4}" "$@") || rc=$?
  if compgen -G "$logs/report.*" >/dev/null; then
    local reports=("$logs"/report.*)
    for f in "${reports[@]}"; do
      echo "=== $f"
      cat "$f"
    done
    echo "sanitizer reports: ${#reports[@]} (in $logs)"
    [ "$rc" -ne 0 ] || rc=1
  fi
  return "$rc"
}
