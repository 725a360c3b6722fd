#!/usr/bin/env bash
# Builds the project twice (ASan+UBSan, then RelWithDebInfo) and runs every
# test in both builds.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
jobs=$(nproc)
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
for cfg in sanitize release; do
  dir=build/$cfg
  if [ $cfg = sanitize ]; then
    cmake -S . -B $dir -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQBX_SANITIZE=ON -DQBX_BENCH=OFF
  else
    cmake -S . -B $dir -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
  fi
  cmake --build $dir -j "$jobs"
  ctest --test-dir $dir --output-on-failure -j "$jobs"
done
# A short fuzz run of the module reader (libFuzzer, clang): no crash, no sanitizer report.
bash fuzz/run.sh 5
