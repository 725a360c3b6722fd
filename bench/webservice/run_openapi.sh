#!/usr/bin/env bash
# The OpenAPI document of a 200-operation service: 100 JSON documents timed
# in-process, then the Google Benchmark run (JSON, YAML, and a kept copy
# handed out), to judge whether a document cache per service is worth it.
# usage: bench/webservice/run_openapi.sh [build-dir]   (default build/release)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build/release}
bin=$build/bench/bench_ws_openapi
"$bin" --times 100
"$bin" --benchmark_min_time=0.5
