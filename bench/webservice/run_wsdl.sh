#!/usr/bin/env bash
# GET "?WSDL" of a 500-operation service 1000 times through the SOAP
# dispatcher (the description generated and written for every request), and
# the same description saved once and served by nginx (one worker) as a
# static file: what caching the written description could gain at most.
# Loaded with ab -n 1000 -c 1. Prints requests per second and the ratio.
# Needs ab and nginx (Debian: apache2-utils, nginx).
# usage: bench/webservice/run_wsdl.sh [build-dir]   (default build/release)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build/release}
server=$build/bench/bench_ws_wsdl_server
[ -x "$server" ] || { echo "missing $server (build the bench_ws_wsdl_server target)" >&2; exit 2; }
command -v ab >/dev/null || { echo "ab is missing (apache2-utils)" >&2; exit 3; }
. "$here/serve.sh"

mkdir -p "$work/html"
"$server" save "$work/html"
chmod 644 "$work/html/Big.wsdl"

bench_serve qport "$server"
qport=$port
bench_nginx "$work/html" application/xml /Big.wsdl

qsize=$(curl -sf "http://127.0.0.1:$qport/ws/Big?WSDL" | wc -c)
nsize=$(curl -sf "http://127.0.0.1:$nport/Big.wsdl" | wc -c)
rate() { ab_rate -n 1000 -c 1 "$1"; }
q=$(rate "http://127.0.0.1:$qport/ws/Big?WSDL")
n=$(rate "http://127.0.0.1:$nport/Big.wsdl")
printf "%-28s %10s %10s %10s\n" server "bytes" "req/s" "nginx x"
awk -v q="$q" -v n="$n" -v qs="$qsize" -v ns="$nsize" 'BEGIN {
  printf "%-28s %10d %10.1f %10.1f\n", "dispatcher ?WSDL", qs, q, n / q
  printf "%-28s %10d %10.1f %10s\n", "nginx saved file", ns, n, "1.0" }'
