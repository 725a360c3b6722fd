#!/usr/bin/env bash
# Builds the runtime and runs its smoke check.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build/release -j "$(nproc)"
ctest --test-dir build/release -R MyAlloc --output-on-failure
