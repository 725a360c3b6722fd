#!/usr/bin/env bash
# Builds the project twice (ASan+UBSan, then RelWithDebInfo) and runs every
# test in both builds. Each phase prints its wall time, and a summary table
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
  "$@"
  cpu
  local secs=$((SECONDS - start)) cpus=$((cpusecs - cpu0))
  phases+=("$(printf '%-16s %5d s wall %6d s cpu' "$name" "$secs" "$cpus")")
  echo "=== phase $name: ${secs} s wall, ${cpus} s cpu"
}
summary() {
  echo "=== phase times (nproc $(nproc))"
  local p
  for p in "${phases[@]}"; do echo "    $p"; done
}
trap 'summary; rm -f "$timesfile"' EXIT
phase packages bash scripts/deps.sh
jobs=$(nproc)
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# A short run of every fuzz target (libFuzzer, clang): no crash, no sanitizer
# report. Before the test builds, so ctest's summary closes the run.
phase fuzz-build bash fuzz/run.sh --build-only
phase fuzz-runs bash fuzz/run.sh --run-only 5
# Line tables are all the sanitizer reports need; full
# debug information would double the compile and link time of the tests.
for cfg in sanitize release; do
  dir=build/$cfg
  if [ $cfg = sanitize ]; then
    cmake -S . -B $dir -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQBX_SANITIZE=ON -DQBX_BENCH=OFF \
      -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1
  else
    cmake -S . -B $dir -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
  fi
  phase $cfg-build cmake --build $dir -j "$jobs"
  phase $cfg-tests ctest --test-dir $dir --output-on-failure -j "$jobs"
done
