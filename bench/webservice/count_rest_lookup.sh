#!/usr/bin/env bash
# Instructions per REST lookup (valgrind --tool=callgrind) over 200 registered
# REST services, the request addressing the last one: a description request
# and an operation request. 10000 lookups less the set-up alone, divided by
# 10000.
# usage: bench/webservice/count_rest_lookup.sh [build-dir]   (default build/release)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build/release}
bin="$build/bench/bench_ws_rest_lookup"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QBXAPPSERVER=0
count() {  # args -> instructions executed
  valgrind --tool=callgrind --callgrind-out-file="$work/cg.out" "$bin" "$@" >/dev/null 2>"$work/cg.err"
  sed -n 's/^summary: //p' "$work/cg.out"
}
base=$(count --count=none)
printf '%-18s %14s\n' lookup Ir-per-call
for mode in description-last operation-last; do
  n=$(count --count=$mode)
  printf '%-18s %14.1f\n' "$mode" "$(echo "($n - $base) / 10000" | bc -l)"
done
