#!/usr/bin/env bash
# Base64 encode and decode of 100 MB and URL encoding of 10 MB with the
# web-services library, beside Python's base64 and urllib.parse.quote on the
# same bytes; prints the times and the ratios (Python time / ours).
# usage: bench/nwx/run_coders.sh [build-dir]   (default build/release; a RelWithDebInfo build)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build/release}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 - "$build/bench/bench_nwx_coders_time" "$work/data.bin" <<'PY'
import base64, random, subprocess, sys, time, urllib.parse
tool, path = sys.argv[1:3]
r = random.Random(20261215)
words = [b"alpha", b"beta gamma", b"caf\xc3\xa9", b"a&b=c", b"/path/to?x", b"\xe2\x82\xac", b"100%"]
chunks, size = [], 0
while size < 100 * 1024 * 1024:
    w = r.choice(words); chunks.append(w); size += len(w)
data = b"".join(chunks)[:100 * 1024 * 1024]
open(path, "wb").write(data)
out = subprocess.run([tool, path], check=True, capture_output=True, text=True).stdout.split()
qe, qd, qu = float(out[1]), float(out[3]), float(out[5])
t0 = time.perf_counter(); e = base64.b64encode(data); t1 = time.perf_counter()
d = base64.b64decode(e, validate=True); t2 = time.perf_counter()
assert d == data
text = data[:10 * 1024 * 1024].replace(b"\0", b" ")
t3 = time.perf_counter(); urllib.parse.quote(text, safe="-._*"); t4 = time.perf_counter()
for name, ours, py in (("base64 encode 100 MB", qe, t1 - t0), ("base64 decode 100 MB", qd, t2 - t1),
                       ("URL encode 10 MB", qu, t4 - t3)):
    print(f"{name}: ours {ours:.3f} s, Python {py:.3f} s, Python/ours {py / ours:.2f}")
PY
