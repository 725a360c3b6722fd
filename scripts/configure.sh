#!/usr/bin/env bash
# Configures one of the two CI build trees (shared by scripts/test.sh and
# fuzz/run.sh). Usage: scripts/configure.sh sanitize|release
#   sanitize: build/sanitize, clang, ASan+UBSan, the fuzz targets beside the tests
#   release:  build/release, the system compiler, RelWithDebInfo, benchmarks
# Both turn the tests on (scripts/run-sample.sh configures build/release without them).
# Line tables are all the sanitizer reports need; full debug information
# would double the compile and link time of the tests.
set -euo pipefail
cd "$(dirname "$0")/.."
case "${1:-}" in
  sanitize)
    CC=clang CXX=clang++ cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug \
      -DQBX_SANITIZE=ON -DQBX_FUZZ=ON -DQBX_TESTS=ON -DQBX_BENCH=OFF \
      -DCMAKE_C_FLAGS_DEBUG=-gline-tables-only -DCMAKE_CXX_FLAGS_DEBUG=-gline-tables-only
    ;;
  release)
    cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQBX_TESTS=ON -DQBX_BENCH=ON \
      "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
    ;;
  *)
    echo "usage: scripts/configure.sh sanitize|release" >&2
    exit 2
    ;;
esac
