#!/usr/bin/env bash
# Builds the project twice (ASan+UBSan, then RelWithDebInfo) and runs every
# test in both builds. Each phase prints its wall time, and a summary table
# closes the run, so a slower phase shows in every CI log.
set -euo pipefail
cd "$(dirname "$0")/.."
phases=()
phase() {
  local name=$1 start=$SECONDS
  shift
  echo "=== phase $name: start $(date +%T)"
  "$@"
  local secs=$((SECONDS - start))
  phases+=("$(printf '%-18s %5d s' "$name" "$secs")")
  echo "=== phase $name: ${secs} s"
}
summary() {
  echo "=== phase times (nproc $(nproc))"
  local p
  for p in "${phases[@]}"; do echo "    $p"; done
}
trap summary EXIT
phase packages bash scripts/deps.sh
jobs=$(nproc)
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# A short fuzz run of the module reader (libFuzzer, clang): no crash, no
# sanitizer report. Before the test builds, so ctest's summary closes the run.
phase fuzz bash fuzz/run.sh 5
for cfg in sanitize release; do
  dir=build/$cfg
  if [ $cfg = sanitize ]; then
    cmake -S . -B $dir -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQBX_SANITIZE=ON -DQBX_BENCH=OFF
  else
    cmake -S . -B $dir -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
  fi
  phase $cfg-build cmake --build $dir -j "$jobs"
  phase $cfg-tests ctest --test-dir $dir --output-on-failure -j "$jobs"
done
