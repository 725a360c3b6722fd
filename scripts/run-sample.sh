#!/usr/bin/env bash
# Builds the runtime and runs the hello example program on qbxrun.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build/release -j "$(nproc)"
qbxrun=build/release/qbxdir/bin/qbxrun
if [ -x "$qbxrun" ]; then
  QBXDIR="$PWD/build/release/qbxdir" "$qbxrun" build/release/examples/hello.42m
else
  # Until the interpreter's command-line program is built, fall back to the smoke check.
  echo "qbxrun is not built yet: running the smoke check instead" >&2
  ctest --test-dir build/release -R MyAlloc --output-on-failure
fi
