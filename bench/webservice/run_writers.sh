#!/usr/bin/env bash
# The REST document writers on a 10 000-member document beside Python's
# json.dumps and yaml.safe_dump (PyYAML, with its C emitter when present)
# building the same document; prints the times and the ratios.
# usage: bench/webservice/run_writers.sh [build-dir]   (default build/release)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build/release}
read -r _ qj _ qy < <("$build/bench/bench_ws_writer_time" 2>/dev/null)
python3 - "$qj" "$qy" <<'PY'
import json, sys, time, yaml
texts = ["Returns the pets of a store", "yes", "a: b", "1.0", 'say "hi"', "- item"]
def doc():
    d = {}
    for i in range(10000):
        t = texts[i % 6] + " " + str(i)
        k = i % 5
        d["member%d" % i] = (t if k == 0 else i if k == 1 else i * 0.25 if k == 2 else (i % 2 == 0) if k == 3
                             else {"summary": t, "version": "1.%d" % i})
    return d
def best(f):
    b = 1e9
    for _ in range(5):
        t0 = time.perf_counter(); f(); b = min(b, time.perf_counter() - t0)
    return b
Dumper = getattr(yaml, "CSafeDumper", yaml.SafeDumper)
d = doc()
pj = best(lambda: json.dumps(d, separators=(",", ": ")))
py = best(lambda: yaml.dump(d, Dumper=Dumper, sort_keys=False))
qj, qy = float(sys.argv[1]), float(sys.argv[2])
print("%-6s %10s %10s %8s" % ("", "qbx s", "python s", "ratio"))
print("%-6s %10.6f %10.6f %8.3f" % ("json", qj, pj, qj / pj))
print("%-6s %10.6f %10.6f %8.3f  (%s)" % ("yaml", qy, py, qy / py, Dumper.__name__))
PY
