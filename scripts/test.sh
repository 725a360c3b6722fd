#!/usr/bin/env bash
# Builds the project twice (clang ASan+UBSan with the fuzz targets, then
# RelWithDebInfo) and runs every test in both builds. Each phase prints its wall time, and a summary table
# closes the run, so a slower phase shows in every CI log.
set -euo pipefail
cd "$(dirname "$0")/.."
phases=()
# CPU seconds (user + system) used so far by the commands this shell ran;
# `times` runs in this shell (a pipe or $(...) would ask a subshell).
timesfile=$(mktemp)
cpu() {
  times >"$timesfile"
  cpusecs=$(awk 'NR == 2 { split($1, u, /[ms]/); split($2, s, /[ms]/); printf "%d", u[1] * 60 + u[2] + s[1] * 60 + s[2] }' "$timesfile")
}
phase() {
  local name=$1 start=$SECONDS cpu0
  cpu
  cpu0=$cpusecs
  shift
  echo "=== phase $name: start $(date +%T)"
  local status=0
  "$@" || status=$?
  cpu
  local secs=$((SECONDS - start)) cpus=$((cpusecs - cpu0)) result=""
  ((status == 0)) || result=" (failed: $status)"
  phases+=("$(printf '%-16s %5d s wall %6d s cpu%s' "$name" "$secs" "$cpus" "$result")")
  echo "=== phase $name: ${secs} s wall, ${cpus} s cpu$result"
  return $status
}
# Tests that failed once and passed when run again: named in the summary, so
# a test that fails now and then shows in every log that met it.
flaky=()
summary() {
  echo "=== phase times (nproc $(nproc))"
  local p
  for p in "${phases[@]}"; do echo "    $p"; done
  for p in "${flaky[@]}"; do echo "    FLAKY (failed, then passed alone): $p"; done
}
# ctest over a build tree; the tests that fail are run once more, alone, and
# the run fails only when one of them fails again.
run_tests() {
  local dir=$1 failed=$1/Testing/Temporary/LastTestsFailed.log
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" && return 0
  [ -s "$failed" ] || return 1
  local names
  names=$(cut -d: -f2- "$failed" | paste -sd' ')
  echo "=== running again, one at a time: $names"
  ctest --test-dir "$dir" --output-on-failure --rerun-failed -j 1 || return 1
  flaky+=("$names")
}
# Each test program once whole: all its tests in one process, in their fixed
# order, as a developer runs it with QBXDIR set. ctest starts every test in a
# process of its own, so a test that leaves the process changed for the next
# one (an environment variable, the current folder, a library started) shows
# only here. The programs run side by side; the log of one that fails is shown.
# The programs whose tests all leave the process as they found it, the
# longest first so that the short ones fill the other core at the end:
whole_programs="nwx_tests vm_tests runtime_tests odi_tests java_tests dbdrivers_tests tools_tests"
run_whole() {
  local dir=$1 logs=$1/Testing/whole
  mkdir -p "$logs"
  printf "$dir/tests/%s\\n" $whole_programs | QBXDIR=$PWD/$dir/qbxdir xargs -P "$jobs" -I{} sh -c '
    log=$2/$(basename "$1").log
    "$1" --gtest_brief=1 >"$log" 2>&1 && exit 0
    echo "=== $(basename "$1") run whole failed:"
    tail -n 300 "$log"
    exit 1' _ {} "$logs"
}
trap 'summary; rm -f "$timesfile"' EXIT
phase packages bash scripts/deps.sh all
jobs=$(nproc)
# The tests' Python peers run on the system's python3, the one deps.sh gives
# its modules to. A version manager's python3 found first on PATH would also
# run its own shell scripts at each start, and the tests start Python often.
if [ -x /usr/bin/python3 ]; then
  mkdir -p build/system-python
  ln -sfn /usr/bin/python3 build/system-python/python3
  export PATH=$PWD/build/system-python:$PATH
fi
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# The sanitizer build (clang, ASan+UBSan) also builds the fuzz targets: a
# short run of each (no crash, no sanitizer report) comes before the tests,
# so ctest's summary closes the run.
for cfg in sanitize release; do
  dir=build/$cfg
  bash scripts/configure.sh $cfg
  phase $cfg-build cmake --build $dir -j "$jobs"
  if [ $cfg = sanitize ]; then
    phase fuzz-runs bash fuzz/run.sh --run-only 5
  fi
  # ctest starts the tests that took longest first; a fresh build tree learns
  # their times from the recorded ones, so a long test never starts last.
  costs=$dir/Testing/Temporary/CTestCostData.txt
  if [ ! -s "$costs" ] && [ -f tests/costs/$cfg.txt ]; then
    mkdir -p "$(dirname "$costs")"
    cp tests/costs/$cfg.txt "$costs"
  fi
  phase $cfg-tests run_tests $dir
  if [ $cfg = release ]; then
    phase release-whole run_whole $dir
  fi
done
