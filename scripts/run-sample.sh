#!/usr/bin/env bash
# Builds what running a program needs (the target qbx_programs: runtime
# libraries, qbxrun, qbxasm, message files, examples; no test or benchmark)
# and runs the hello example program on qbxrun. Only the packages of that
# build are installed (scripts/deps.sh run), so a new build tree is configured
# without the tests and benchmarks (scripts/configure.sh turns them on); a
# tree configured before keeps its choice.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh run
parts=()
[ -f build/release/CMakeCache.txt ] || parts=(-DQBX_TESTS=OFF -DQBX_BENCH=OFF)
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${parts[@]}"
cmake --build build/release -j "$(nproc)" --target qbx_programs
# qbxrun finds its installation (build/release/qbxdir) around itself.
build/release/qbxdir/bin/qbxrun build/release/examples/hello.42m
