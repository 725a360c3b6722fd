#!/usr/bin/env bash
# Loads and writes one element with many attributes through the DOM, beside
# Python's xml.dom.minidom (expat) parsing and writing it (toxml) in the same
# run; then ten times as many attributes, to show the cost grows linearly.
# usage: bench/dom_attrs/run.sh [build-dir]   (default build/release; a RelWithDebInfo build)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build/release}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 - "$build/bench/bench_dom_attrs_time" "$work" <<'PY'
import subprocess, sys, time
import xml.dom.minidom
tool, work = sys.argv[1:3]

def document(n):
    path = "%s/attrs%d.xml" % (work, n)
    with open(path, "w") as f:
        f.write("<?xml version='1.0' encoding='UTF-8'?>\n<e")
        for i in range(n):
            f.write(' a%d="v%d"' % (i, i))
        f.write("/>\n")
    return path

def qbx(path):
    out = subprocess.run([tool, path, path + ".out"], check=True, capture_output=True, text=True).stdout.split()
    return float(out[1]) + float(out[3])

def python(path):
    with open(path, "rb") as f:
        data = f.read()
    best = float("inf")
    for _ in range(3):
        t0 = time.perf_counter()
        text = xml.dom.minidom.parseString(data).toxml()
        best = min(best, time.perf_counter() - t0)
    return best

rows = []
for n in (10000, 100000, 1000000):
    path = document(n)
    rows.append((n, qbx(path), python(path) if n <= 100000 else None))
print("%-12s %9s %9s %12s" % ("attributes", "qbx s", "python s", "qbx/python"))
for n, q, p in rows:
    print("%-12d %9.4f %9s %12s" % (n, q, "%.4f" % p if p else "-", "%.2f" % (q / p) if p else "-"))
for (n1, q1, _), (n2, q2, _) in zip(rows, rows[1:]):
    print("%d -> %d attributes: time x %.2f (linear: x 10, goal at most x 12)" % (n1, n2, q2 / q1))
PY
