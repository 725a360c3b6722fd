#!/usr/bin/env bash
# The REST engine's JSON codec on a generated 10 MB array of records (text
# into a DYNAMIC ARRAY OF RECORD and back) beside Python's json.loads and
# json.dumps on the same text, in the same run; prints times and ratios.
# usage: bench/nwx/run_json_codec.sh [build-dir]   (default build/release)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build/release}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$here/../json/vs_python.py" "$build/bench/bench_nwx_json_codec_time" "$work" 20261215 serialize \
  --round-dims --count
