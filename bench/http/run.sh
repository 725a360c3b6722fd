#!/usr/bin/env bash
# Serves a 1 KB file over loopback with the transport's server (bench_http_harness)
# and with nginx, and loads both with wrk (-t1 -c1 and -t1 -c16, 10 s each);
# prints requests per second, 99th percentile latency and the ratios.
# Installs wrk and nginx from Debian when missing (this benchmark only).
# usage: bench/http/run.sh [build-dir]   (default build/release; a RelWithDebInfo build)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build/release}
harness=$build/bench/bench_http_harness
[ -x "$harness" ] || { echo "missing $harness (build the bench_http_harness target)" >&2; exit 2; }
need=()
command -v wrk >/dev/null || need+=(wrk)
{ command -v nginx >/dev/null || [ -x /usr/sbin/nginx ]; } || need+=(nginx)
if [ ${#need[@]} -gt 0 ]; then
  # The package would start the system's own nginx on port 80: keep services down
  # for the installation.
  policy=/usr/sbin/policy-rc.d
  made=0
  if [ ! -e $policy ]; then printf '#!/bin/sh\nexit 101\n' > $policy && chmod +x $policy && made=1; fi
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${need[@]}" >/dev/null
  [ $made = 1 ] && rm -f $policy
fi
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  [ -f "$work/nginx.pid" ] && kill "$(cat "$work/nginx.pid")" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
head -c 1024 /dev/urandom | base64 -w 0 | head -c 1024 > "$work/file"
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# nginx: one worker (the harness is one thread), the same file, no access log.
nport=$(free_port)
mkdir -p "$work/html" && cp "$work/file" "$work/html/file"
cat > "$work/nginx.conf" <<CONF
daemon on; worker_processes 1; pid $work/nginx.pid; error_log $work/error.log;
events { worker_connections 256; }
http { access_log off; keepalive_requests 1000000;
  client_body_temp_path $work/tmp; proxy_temp_path $work/tmp; fastcgi_temp_path $work/tmp;
  uwsgi_temp_path $work/tmp; scgi_temp_path $work/tmp;
  server { listen 127.0.0.1:$nport; root $work/html; } }
CONF
mkdir -p "$work/tmp"
"$nginx_bin" -c "$work/nginx.conf" -p "$work"

# The harness prints its port and serves until its standard input ends.
mkfifo "$work/in"
"$harness" "$work/file" < "$work/in" > "$work/port" &
pids+=($!)
exec 3> "$work/in"
for _ in $(seq 100); do grep -q port "$work/port" 2>/dev/null && break; sleep 0.1; done
hport=$(awk '{print $2}' "$work/port")
curl -sf "http://127.0.0.1:$hport/file" | cmp - "$work/file"
curl -sf "http://127.0.0.1:$nport/file" | cmp - "$work/file"

run() {  # url connections -> "req/s p99_ms"
  wrk -t1 -c"$2" -d10s --latency "$1" | awk '
    /Requests\/sec/ {r=$2}
    /^ +99%/ {v=$2; if (v ~ /us$/) {sub(/us/,"",v); v/=1000} else if (v ~ /ms$/) {sub(/ms/,"",v)} else if (v ~ /s$/) {sub(/s/,"",v); v*=1000}; p=v}
    /Socket errors|Non-2xx/ {e=e" "$0}
    END {printf "%s %s%s\n", r, p, e}'
}
printf "%-6s %12s %10s %12s %10s %10s %10s\n" conns "qbx req/s" "qbx p99ms" "nginx req/s" "nginx p99" "req/s x" "p99 x"
for c in 1 16; do
  read -r qr qp qe <<<"$(run "http://127.0.0.1:$hport/file" $c)"
  read -r nr np ne <<<"$(run "http://127.0.0.1:$nport/file" $c)"
  awk -v c="$c" -v qr="$qr" -v qp="$qp" -v nr="$nr" -v np="$np" \
    'BEGIN {printf "%-6s %12.0f %10.3f %12.0f %10.3f %10.2f %10.2f\n", c, qr, qp, nr, np, qr/nr, qp/np}'
  [ -n "${qe:-}" ] && echo "  qbx: $qe"
  [ -n "${ne:-}" ] && echo "  nginx: $ne"
done
exec 3>&-
