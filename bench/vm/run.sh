#!/usr/bin/env bash
# Times fib(27) and the 10M-turn loop on qbxrun, Lua 5.4 and Python 3; prints the ratios.
# usage: bench/vm/run.sh [build-dir]   (default build/rel)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build/rel}
bin=$build/qbxdir/bin
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for b in fib loop; do "$bin/qbxasm" -o "$work/$b.42m" "$here/$b.qasm"; done
best() {  # best of three wall-clock runs, in seconds
  local t best=999
  for _ in 1 2 3; do
    t=$( { /usr/bin/time -f %e "$@" >/dev/null 2>/dev/null; } 2>&1 | tail -1 )
    best=$(python3 -c "print(min($best, $t))")
  done
  echo "$best"
}
printf '%-6s %9s %9s %9s %12s %12s\n' bench qbxrun lua5.4 python3 qbx/lua qbx/python
for b in fib loop; do
  q=$(cd "$work" && best "$bin/qbxrun" "$b")
  l=$(best lua5.4 "$here/$b.lua")
  p=$(best python3 "$here/$b.py")
  python3 -c "print('%-6s %9.2f %9.2f %9.2f %12.2f %12.2f' % ('$b', $q, $l, $p, $q/$l, $q/$p))"
done
