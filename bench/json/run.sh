#!/usr/bin/env bash
# Parses and writes a generated 10 MB JSON document with the util package's
# engine and with Python's json module (C accelerated); prints times and ratios.
# usage: bench/json/run.sh [build-dir]   (default build/release; a RelWithDebInfo build)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build/release}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$here/vs_python.py" "$build/bench/bench_json_time" "$work" 20261214 stringify
