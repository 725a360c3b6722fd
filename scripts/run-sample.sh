#!/usr/bin/env bash
# Builds what running a program needs (the target qbx_programs: runtime
# libraries, qbxrun, qbxasm, message files, examples; no test or benchmark)
# and runs the hello example program on qbxrun. Only the packages of that
# build are installed (scripts/deps.sh run), so the tests and benchmarks are
# left out of the configuration; scripts/configure.sh puts them back.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh run
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQBX_TESTS=OFF -DQBX_BENCH=OFF
cmake --build build/release -j "$(nproc)" --target qbx_programs
# qbxrun finds its installation (build/release/qbxdir) around itself.
build/release/qbxdir/bin/qbxrun build/release/examples/hello.42m
