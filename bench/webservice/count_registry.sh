#!/usr/bin/env bash
# Instructions per findWebOperation (valgrind --tool=callgrind) over a
# service of 500 operations: through the registry's index and through the
# plain scan: 100000 lookups less the set-up alone, divided by 100000.
# usage: bench/webservice/count_registry.sh [build-dir]   (default build/release)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build/release}
bin="$build/bench/bench_ws_registry"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
count() {  # args -> instructions executed
  valgrind --tool=callgrind --callgrind-out-file="$work/cg.out" "$bin" "$@" >/dev/null 2>"$work/cg.err"
  sed -n 's/^summary: //p' "$work/cg.out"
}
base=$(count --count=none)
printf '%-8s %14s\n' lookup Ir-per-call
for mode in indexed scan; do
  n=$(count --count=$mode)
  printf '%-8s %14.1f\n' "$mode" "$(echo "($n - $base) / 100000" | bc -l)"
done
