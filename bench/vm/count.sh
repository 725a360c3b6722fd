#!/usr/bin/env bash
# Counts machine instructions (valgrind --tool=callgrind) of scaled-down versions of the
# bench programs on qbxrun, Lua 5.4 and Python 3, with each interpreter's start-up (an
# empty program) subtracted, and prints the ratios. Steadier than wall-clock time on a
# loaded machine. Scale: fib(20), 1M loop turns, 300k calls, 100k concatenations,
# 300k DECIMAL additions, 100k mixed-argument calls.
# usage: bench/vm/count.sh [build-dir] [program...]   (default build/rel, all six)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build/rel}
shift || true
progs=${*:-fib loop call strcat decsum mixcall}
bin=$(cd "$build/qbxdir/bin" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
scale() {  # file -> scaled copy
  sed -e 's/\b27\b/20/' -e 's/\b10000000\b/@1M@/' -e 's/\b3000000\b/300000/' -e 's/\b1000000\b/100000/' \
    -e 's/@1M@/1000000/' "$1"
}
count() {  # command... -> instructions executed
  valgrind --tool=callgrind --callgrind-out-file="$work/cg.out" "$@" >/dev/null 2>"$work/cg.err"
  sed -n 's/^summary: //p' "$work/cg.out"
}
printf 'module empty\n  function main\n    code\n      ret\n    end\n  end\nend\n' >"$work/empty.qasm"
"$bin/qbxasm" -o "$work/empty.42m" "$work/empty.qasm"
: >"$work/empty.lua"
: >"$work/empty.py"
q0=$(cd "$work" && count "$bin/qbxrun" empty)
l0=$(count lua5.4 "$work/empty.lua")
p0=$(count /usr/bin/python3 "$work/empty.py")
printf '%-8s %12s %12s %12s %9s %9s\n' bench qbx-Ir lua-Ir python-Ir qbx/lua qbx/python
for b in $progs; do
  scale "$here/$b.qasm" >"$work/$b.qasm"
  scale "$here/$b.lua" >"$work/$b.lua"
  scale "$here/$b.py" >"$work/$b.py"
  "$bin/qbxasm" -o "$work/$b.42m" "$work/$b.qasm"
  q=$(( $(cd "$work" && count "$bin/qbxrun" "$b") - q0 ))
  l=$(( $(count lua5.4 "$work/$b.lua") - l0 ))
  p=$(( $(count /usr/bin/python3 "$work/$b.py") - p0 ))
  printf '%-8s %12d %12d %12d %9.2f %9.2f\n' "$b" "$q" "$l" "$p" "$(echo "$q/$l" | bc -l)" "$(echo "$q/$p" | bc -l)"
done
