#!/usr/bin/env bash
# Parse and compose 1M URLs with the transport's URL model, beside Python's
# urllib.parse.urlsplit/urlunsplit on the same texts; prints the times and the
# ratios (Python time / ours).
# usage: bench/nwx/run_url.sh [build-dir]   (default build/release; a RelWithDebInfo build)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build/release}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 - "$build/bench/bench_nwx_url_time" "$work/urls.txt" <<'PY'
import random, subprocess, sys, time, urllib.parse
tool, path = sys.argv[1:3]
r = random.Random(20261215)
hosts = ["example.com", "api.service.internal", "127.0.0.1", "[::1]", "h"]
paths = ["/", "/a/b/c", "/svc/api/v1/items", "/x.html", "/deep/path/to/the/resource/index"]
queries = ["", "?x=1", "?a=1&b=2&c=three", "?q=some+words&page=2"]
urls = []
for i in range(1_000_000):
    port = r.choice(["", ":8080", ":443"])
    urls.append(f"{r.choice(['http', 'https'])}://{r.choice(hosts)}{port}{r.choice(paths)}{r.choice(queries)}")
open(path, "w").write("\n".join(urls) + "\n")
out = subprocess.run([tool, path], check=True, capture_output=True, text=True).stdout.split()
ours_parse, ours_compose = float(out[1]), float(out[3])
t0 = time.perf_counter(); parts = [urllib.parse.urlsplit(u) for u in urls]; t1 = time.perf_counter()
back = [urllib.parse.urlunsplit(p) for p in parts]; t2 = time.perf_counter()
for name, ours, py in (("parse 1M URLs", ours_parse, t1 - t0), ("compose 1M URLs", ours_compose, t2 - t1)):
    print(f"{name}: ours {ours:.3f} s, Python {py:.3f} s, Python/ours {py / ours:.2f}")
PY
