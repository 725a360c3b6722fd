#!/usr/bin/env bash
# Times six programs on qbxrun, Lua 5.4 and Python 3 (Debian's /usr/bin/python3) in one
# run and prints the ratios: fib(27), the 10M-turn loop, a call loop of three arguments,
# a string-building loop, a DECIMAL(16,2) summing loop and a call loop of five
# arguments of mixed types (INTEGER, DECIMAL, CHAR, VARCHAR). The ratios are given twice:
# of the whole runs, and of the work alone (each interpreter's start-up, the time of an
# empty program, subtracted).
# usage: bench/vm/run.sh [build-dir]   (default build/rel; build it with -DCMAKE_BUILD_TYPE=RelWithDebInfo)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build/rel}
bin=$(cd "$build/qbxdir/bin" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
progs="fib loop call strcat decsum mixcall"
for b in $progs; do "$bin/qbxasm" -o "$work/$b.42m" "$here/$b.qasm"; done
printf 'module empty\n  function main\n    code\n      ret\n    end\n  end\nend\n' >"$work/empty.qasm"
"$bin/qbxasm" -o "$work/empty.42m" "$work/empty.qasm"
: >"$work/empty.lua"
: >"$work/empty.py"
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
q0 = best([qbxrun, "empty"], 10)
l0 = best(["lua5.4", "%s/empty.lua" % work], 10)
p0 = best(["/usr/bin/python3", "%s/empty.py" % work], 10)
print("start-up: qbxrun %.3f lua5.4 %.3f python3 %.3f" % (q0, l0, p0))
print("%-8s %9s %9s %9s %9s %9s %11s %11s" % ("bench", "qbxrun", "lua5.4", "python3", "qbx/lua", "qbx/py",
                                            "work/lua", "work/py"))
for b in progs:
    q = best([qbxrun, b])
    l = best(["lua5.4", "%s/%s.lua" % (here, b)])
    p = best(["/usr/bin/python3", "%s/%s.py" % (here, b)])
    print("%-8s %9.3f %9.3f %9.3f %9.2f %9.2f %11.2f %11.2f" % (b, q, l, p, q / l, q / p,
                                                               (q - q0) / max(l - l0, 1e-4),
                                                               (q - q0) / max(p - p0, 1e-4)))
PY
