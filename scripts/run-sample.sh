#!/usr/bin/env bash
# Builds the runtime and runs the hello example program on qbxrun.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build/release -j "$(nproc)"
QBXDIR="$PWD/build/release/qbxdir" build/release/qbxdir/bin/qbxrun build/release/examples/hello.42m
