#!/usr/bin/env bash
# Builds what running a program needs (the target qbx_programs: runtime
# libraries, qbxrun, qbxasm, message files, examples; no test or benchmark)
# and runs the hello example program on qbxrun.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build/release -j "$(nproc)" --target qbx_programs
# qbxrun finds its installation (build/release/qbxdir) around itself.
build/release/qbxdir/bin/qbxrun build/release/examples/hello.42m
