#!/usr/bin/env bash
# Reads a 100 MB body over loopback from the fixture tests/nwx/fixtures/body_server.py
# with the transport's body layer (Content-Length, chunked, gzip) and with
# curl -s -o /dev/null (--compressed for gzip) from the same fixture; prints
# the best of three times and the ratio ours/curl (goal: at most 1.3).
# usage: bench/nwx/run_body.sh [build-dir]   (default build/release; a RelWithDebInfo build)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build/release}
. "$here/body_race.sh"
start_body_server
race_bodies "$build/bench/bench_nwx_body_time"
