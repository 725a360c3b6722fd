#!/usr/bin/env bash
# Times six programs on qbxrun, Lua 5.4 and Python 3 (Debian's /usr/bin/python3) in one
# run and prints the ratios: fib(27), the 10M-turn loop, a call loop of three arguments,
# a string-building loop, a DECIMAL(16,2) summing loop and a call loop of five
# arguments of mixed types (INTEGER, DECIMAL, CHAR, VARCHAR).
# usage: bench/vm/run.sh [build-dir]   (default build/rel; build it with -DCMAKE_BUILD_TYPE=RelWithDebInfo)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build/rel}
bin=$(cd "$build/qbxdir/bin" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
progs="fib loop call strcat decsum mixcall"
for b in $progs; do "$bin/qbxasm" -o "$work/$b.42m" "$here/$b.qasm"; done
# Best of five wall-clock runs of each program, timed from Python so that
# nothing beyond the interpreters themselves is needed.
/usr/bin/python3 - "$bin/qbxrun" "$work" "$here" $progs <<'PY'
import subprocess, sys, time
qbxrun, work, here = sys.argv[1:4]
progs = sys.argv[4:]
def best(cmd, runs=5):
    t = float("inf")
    for _ in range(runs):
        start = time.perf_counter()
        subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, cwd=work)
        t = min(t, time.perf_counter() - start)
    return t
print("%-8s %9s %9s %9s %12s %12s" % ("bench", "qbxrun", "lua5.4", "python3", "qbx/lua", "qbx/python"))
for b in progs:
    q = best([qbxrun, b])
    l = best(["lua5.4", "%s/%s.lua" % (here, b)])
    p = best(["/usr/bin/python3", "%s/%s.py" % (here, b)])
    print("%-8s %9.3f %9.3f %9.3f %12.2f %12.2f" % (b, q, l, p, q / l, q / p))
PY
