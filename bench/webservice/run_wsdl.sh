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
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)
[ -x "$nginx_bin" ] || { echo "nginx is missing" >&2; exit 3; }
work=$(mktemp -d)
chmod 755 "$work"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  [ -f "$work/nginx.pid" ] && kill "$(cat "$work/nginx.pid")" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

mkdir -p "$work/html" "$work/tmp"
"$server" save "$work/html"
chmod 644 "$work/html/Big.wsdl"

"$server" > "$work/qport" &
pids+=($!)
for _ in $(seq 400); do grep -q port "$work/qport" 2>/dev/null && break; sleep 0.05; done
qport=$(awk '{print $2}' "$work/qport")

nport=$(free_port)
cat > "$work/nginx.conf" <<CONF
daemon on; worker_processes 1; pid $work/nginx.pid; error_log $work/error.log;
events { worker_connections 256; }
http { access_log off; default_type application/xml;
  client_body_temp_path $work/tmp; proxy_temp_path $work/tmp; fastcgi_temp_path $work/tmp;
  uwsgi_temp_path $work/tmp; scgi_temp_path $work/tmp;
  server { listen 127.0.0.1:$nport; root $work/html; } }
CONF
"$nginx_bin" -c "$work/nginx.conf" -p "$work"
for _ in $(seq 100); do curl -sf "http://127.0.0.1:$nport/Big.wsdl" >/dev/null && break; sleep 0.05; done

qsize=$(curl -sf "http://127.0.0.1:$qport/ws/Big?WSDL" | wc -c)
nsize=$(curl -sf "http://127.0.0.1:$nport/Big.wsdl" | wc -c)
rate() { ab -q -n 1000 -c 1 "$1" 2>&1 | awk '/Requests per second/ {print $4} /Failed requests/ && $3 != 0 {print "failed " $3 > "/dev/stderr"}'; }
q=$(rate "http://127.0.0.1:$qport/ws/Big?WSDL")
n=$(rate "http://127.0.0.1:$nport/Big.wsdl")
printf "%-28s %10s %10s %10s\n" server "bytes" "req/s" "nginx x"
awk -v q="$q" -v n="$n" -v qs="$qsize" -v ns="$nsize" 'BEGIN {
  printf "%-28s %10d %10.1f %10.1f\n", "dispatcher ?WSDL", qs, q, n / q
  printf "%-28s %10d %10.1f %10s\n", "nginx saved file", ns, n, "1.0" }'
