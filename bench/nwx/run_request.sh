#!/usr/bin/env bash
# The HTTP request layer beside curl against the same fixture
# (tests/nwx/fixtures/body_server.py): a 100 MB body with Content-Length,
# chunked and gzip, and 1000 small GETs with keep-alive on and off. Prints
# the best of three times and the ratio ours/curl (goal: at most 1.3).
# usage: bench/nwx/run_request.sh [build-dir]   (default build/release; a RelWithDebInfo build)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build/release}
tool=$build/bench/bench_nwx_request_time
. "$here/body_race.sh"
start_body_server
race_bodies "$tool" 1 0
# 1000 GETs of 100 bytes: curl reuses its connection for the URLs of one
# call; with "Connection: close" each GET opens a new one.
urls=$(for i in $(seq 1000); do printf '%s ' "$base/length/100"; done)
for keep in 1 0; do
  ours=$(for i in 1 2 3; do "$tool" "$port" /length/100 1000 "$keep" | cut -d' ' -f1; done | best)
  header=()
  [ "$keep" = 0 ] && header=(-H "Connection: close")
  theirs=$(for i in 1 2 3; do
    s=$(date +%s.%N); curl -s "${header[@]}" $urls > /dev/null; e=$(date +%s.%N)
    python3 -c "print($e - $s)"
  done | best)
  ratio "1000 GETs keep-alive $([ "$keep" = 1 ] && echo on || echo off)" "$ours" "$theirs"
done
