#!/usr/bin/env bash
# com.HttpResponse beside curl against the same fixture
# (tests/nwx/fixtures/com_http_server.py, route /big?n=64): 64 MiB read by
# getDataResponse into a BYTE in memory and by getFileResponse into a file,
# against curl -o /dev/null. Prints the best of five times and the ratio
# ours/curl (goal: at most 1.3). The last line is the time of filling 64 MiB of
# fresh memory, which every download into memory pays (page faults; large on
# a virtual machine) and curl -o /dev/null does not.
# usage: bench/nwx/run_com_download.sh [build-dir]   (default build/release; a RelWithDebInfo build)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../../build/release}" && pwd)
tool=$build/bench/bench_nwx_com_download_time
export QBXDIR=${QBXDIR:-$build/qbxdir}
work=$(mktemp -d)
fifo=$work/port
mkfifo "$fifo"
python3 "$here/../../tests/nwx/fixtures/com_http_server.py" > "$fifo" &
server=$!
trap 'kill $server 2>/dev/null; rm -rf "$work"' EXIT
exec 3< "$fifo"
read -r _ port <&3
url="http://127.0.0.1:$port/big?n=64"
export TMPDIR=$work  # getFileResponse's files, removed by the driver
best() { sort -n | head -1; }
ratio() {
  python3 -c "import sys; o,c=float(sys.argv[2]),float(sys.argv[3]); print(f'{sys.argv[1]}: ours {o:.3f} s, curl {c:.3f} s, ours/curl {o/c:.2f}')" "$@"
}
theirs=$(for i in 1 2 3 4 5; do curl -s -o /dev/null -w '%{time_total}\n' "$url"; done | best)
for mode in data file; do
  ours=$(for i in 1 2 3 4 5; do "$tool" "$url" "$mode" | cut -d' ' -f1; done | best)
  ratio "64 MiB get${mode^}Response" "$ours" "$theirs"
done
floor=$(for i in 1 2 3 4 5; do "$tool" touch 64 | cut -d' ' -f1; done | best)
echo "filling 64 MiB of fresh memory: $floor s"
