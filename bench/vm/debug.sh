#!/usr/bin/env bash
# Cost of the debugger: fib(27) and the 10M-turn loop (with line tables) run
# normally, under `qbxrun -d` with a breakpoint in a function never called, and
# under `qbxrun -d` with a watchpoint on a module variable (trace bit on).
# usage: bench/vm/debug.sh [build-dir]   (default build/release)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build/release}
bin=$(cd "$build/qbxdir/bin" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for b in fib_lines loop_lines; do "$bin/qbxasm" -o "$work/$b.42m" "$here/$b.qasm"; done
printf 'break never\nrun\nquit\n' >"$work/break.cmd"
printf 'watch w\nrun\nquit\n' >"$work/watch.cmd"
/usr/bin/python3 - "$bin/qbxrun" "$work" <<'PY'
import os, subprocess, sys, time
qbxrun, work = sys.argv[1:3]
def best(args, stdin=None, runs=5):
    t = float("inf")
    for _ in range(runs):
        with open(stdin or os.devnull) as inp:
            start = time.perf_counter()
            subprocess.run([qbxrun] + args, check=True, stdin=inp, stdout=subprocess.DEVNULL, cwd=work)
            t = min(t, time.perf_counter() - start)
    return t
print("%-10s %9s %9s %9s %10s %10s" % ("bench", "plain", "break", "watch", "break/pl", "watch/pl"))
for b in ("fib_lines", "loop_lines"):
    p = best([b])
    k = best(["-d", b], work + "/break.cmd")
    w = best(["-d", b], work + "/watch.cmd", runs=3)
    print("%-10s %9.3f %9.3f %9.3f %10.2f %10.2f" % (b, p, k, w, k / p, w / p))
PY
