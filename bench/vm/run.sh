#!/usr/bin/env bash
# Times fib(27) and the 10M-turn loop on qbxrun, Lua 5.4 and Python 3; prints the ratios.
# usage: bench/vm/run.sh [build-dir]   (default build/rel; build it with -DCMAKE_BUILD_TYPE=RelWithDebInfo)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build/rel}
bin=$(cd "$build/qbxdir/bin" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for b in fib loop; do "$bin/qbxasm" -o "$work/$b.42m" "$here/$b.qasm"; done
# Best of five wall-clock runs of each program, timed from Python so that
# nothing beyond the interpreters themselves is needed.
python3 - "$bin/qbxrun" "$work" "$here" <<'PY'
import subprocess, sys, time
qbxrun, work, here = sys.argv[1:4]
def best(cmd, runs=5):
    t = float("inf")
    for _ in range(runs):
        start = time.perf_counter()
        subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, cwd=work)
        t = min(t, time.perf_counter() - start)
    return t
print("%-6s %9s %9s %9s %12s %12s" % ("bench", "qbxrun", "lua5.4", "python3", "qbx/lua", "qbx/python"))
for b in ("fib", "loop"):
    q = best([qbxrun, b])
    l = best(["lua5.4", "%s/%s.lua" % (here, b)])
    p = best(["python3", "%s/%s.py" % (here, b)])
    print("%-6s %9.3f %9.3f %9.3f %12.2f %12.2f" % (b, q, l, p, q / l, q / p))
PY
