#!/usr/bin/env bash
# The REST engine's JSON codec on a generated 10 MB array of records (text
# into a DYNAMIC ARRAY OF RECORD and back) beside Python's json.loads and
# json.dumps on the same text, in the same run; prints times and ratios.
# usage: bench/nwx/run_json_codec.sh [build-dir]   (default build/release)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build/release}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 - "$build/bench/bench_nwx_json_codec_time" "$work/doc.json" <<'PY'
import json, random, subprocess, sys, time
tool, path = sys.argv[1:3]
r = random.Random(20261215)
words = ["pear", "fig", "apple", "kiwi", "plum", "é\u00e8", "中文", "tab\there", 'quote"d', "😀"]
def record(i):
    return {"id": i, "name": r.choice(words) + str(i), "price": round(r.uniform(0, 1000), 2),
            "ratio": r.random(), "qty": r.randint(-100000, 100000), "active": r.random() < 0.5,
            "note": None if r.random() < 0.3 else " ".join(r.choice(words) for _ in range(5)),
            "tags": [r.choice(words) for _ in range(r.randint(0, 4))],
            "dims": {"w": r.randint(1, 500), "h": round(r.uniform(0.1, 99.9), 3), "unit": "cm"}}
docs, size, i = [], 0, 0
while size < 10 * 1024 * 1024:
    d = record(i); docs.append(d); size += len(json.dumps(d, ensure_ascii=False)); i += 1
text = json.dumps(docs, ensure_ascii=False)
with open(path, "w", encoding="utf-8") as f:
    f.write(text)
out = subprocess.run([tool, path], check=True, capture_output=True, text=True).stdout.split()
qp, qs, count = float(out[1]), float(out[3]), int(out[5])
assert count == len(docs), (count, len(docs))
pp = ps = float("inf")
for _ in range(5):
    t0 = time.perf_counter(); v = json.loads(text); t1 = time.perf_counter()
    s = json.dumps(v, ensure_ascii=False, separators=(",", ":")); t2 = time.perf_counter()
    pp, ps = min(pp, t1 - t0), min(ps, t2 - t1)
mb = len(text.encode()) / 1e6
print("document %.1f MB, %d records" % (mb, len(docs)))
print("%-10s %9s %9s %12s" % ("step", "qbx s", "python s", "qbx/python"))
print("%-10s %9.4f %9.4f %12.2f" % ("parse", qp, pp, qp / pp))
print("%-10s %9.4f %9.4f %12.2f" % ("serialize", qs, ps, qs / ps))
print("%-10s %9.4f %9.4f %12.2f" % ("both", qp + qs, pp + ps, (qp + qs) / (pp + ps)))
PY
