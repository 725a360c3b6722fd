#!/usr/bin/env bash
# Reads a 100 MB body over loopback from the fixture tests/nwx/fixtures/body_server.py
# with the transport's body layer (Content-Length, chunked, gzip) and with
# curl -s -o /dev/null (--compressed for gzip) from the same fixture; prints
# the best of three times and the ratio ours/curl (goal: at most 1.3).
# usage: bench/nwx/run_body.sh [build-dir]   (default build/release; a RelWithDebInfo build)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build/release}
tool=$build/bench/bench_nwx_body_time
fifo=$(mktemp -u)
mkfifo "$fifo"
python3 "$here/../../tests/nwx/fixtures/body_server.py" > "$fifo" &
server=$!
trap 'kill $server 2>/dev/null; rm -f "$fifo"' EXIT
exec 3< "$fifo"
read -r _ port <&3
n=$((100 * 1024 * 1024))
# The fixture prepares each body on its first request.
for kind in length chunked gzip; do curl -s -o /dev/null "http://127.0.0.1:$port/$kind/$n"; done
best() { sort -n | head -1; }
for kind in length chunked gzip; do
  flags=()
  [ "$kind" = gzip ] && flags=(--compressed)
  ours=$(for i in 1 2 3; do "$tool" "$port" "/$kind/$n" | cut -d' ' -f1; done | best)
  theirs=$(for i in 1 2 3; do curl -s "${flags[@]}" -o /dev/null -w '%{time_total}\n' "http://127.0.0.1:$port/$kind/$n"; done | best)
  python3 -c "import sys; o,c=float(sys.argv[2]),float(sys.argv[3]); print(f'{sys.argv[1]} 100 MB: ours {o:.3f} s, curl {c:.3f} s, ours/curl {o/c:.2f}')" "$kind" "$ours" "$theirs"
done
