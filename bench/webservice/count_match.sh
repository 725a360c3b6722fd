#!/usr/bin/env bash
# Counts machine instructions (valgrind --tool=callgrind) of REST routing
# against a 200-operation service: N rounds of three requests, each form,
# with the set-up (a run of 0 rounds) subtracted; prints instructions per
# request and the ratio. Steadier than wall-clock time on a loaded machine.
# usage: bench/webservice/count_match.sh [build-dir] [rounds]   (default build/release, 200)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build/release}
rounds=${2:-200}
bin=$build/bench/bench_ws_rest_match
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
count() {  # args... -> instructions executed
  valgrind --tool=callgrind --callgrind-out-file="$work/cg.out" "$bin" "$@" >/dev/null 2>"$work/cg.err"
  sed -n 's/^summary: //p' "$work/cg.out"
}
base=$(count --count prepared 0)
printf '%-14s %14s\n' form Ir/request
declare -A per
for form in per-candidate prepared; do
  total=$(count --count "$form" "$rounds")
  per[$form]=$(( (total - base) / (rounds * 3) ))
  printf '%-14s %14d\n' "$form" "${per[$form]}"
done
printf 'per-candidate/prepared %.2f\n' "$(echo "${per[per-candidate]}/${per[prepared]}" | bc -l)"
