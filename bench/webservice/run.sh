#!/usr/bin/env bash
# One typed text response (1 KB) from the web-service engine's standalone
# endpoint (bench_ws_endpoint), from Python's single-threaded http.server and
# from nginx (one worker) returning the same bytes, each loaded with
# ab -n 20000 -c 1 (one connection per request, as the endpoint serves them).
# Prints requests per second and the ratios. Installs apache2-utils (ab) and
# nginx from Debian when missing (this benchmark only).
# usage: bench/webservice/run.sh [build-dir]   (default build/release)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build/release}
server=$build/bench/bench_ws_endpoint
[ -x "$server" ] || { echo "missing $server (build the bench_ws_endpoint target)" >&2; exit 2; }
need=()
command -v ab >/dev/null || need+=(apache2-utils)
{ command -v nginx >/dev/null || [ -x /usr/sbin/nginx ]; } || need+=(nginx)
if [ ${#need[@]} -gt 0 ]; then
  # The nginx package would start the system's own nginx on port 80: keep
  # services down for the installation.
  policy=/usr/sbin/policy-rc.d
  made=0
  if [ ! -e $policy ]; then printf '#!/bin/sh\nexit 101\n' > $policy && chmod +x $policy && made=1; fi
  if ! DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${need[@]}" >/dev/null; then
    echo "cannot install ${need[*]}: the benchmark needs them" >&2
    [ $made = 1 ] && rm -f $policy
    exit 3
  fi
  [ $made = 1 ] && rm -f $policy
fi
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)
work=$(mktemp -d)
chmod 755 "$work"  # nginx's worker runs as an unprivileged user
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  [ -f "$work/nginx.pid" ] && kill "$(cat "$work/nginx.pid")" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
head -c 1024 /dev/urandom | base64 -w 0 | head -c 1024 > "$work/body"
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
wait_port_line() { for _ in $(seq 200); do grep -q port "$1" 2>/dev/null && return; sleep 0.05; done; }

# The engine's endpoint prints its port.
"$server" "$work/body" > "$work/qport" &
pids+=($!)
wait_port_line "$work/qport"
qport=$(awk '{print $2}' "$work/qport")

# Python's http.server, one thread, the same bytes as text/plain.
cat > "$work/py.py" <<'PY'
import http.server, sys
body = open(sys.argv[1], 'rb').read()
class H(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.send_response(200); self.send_header('Content-Type', 'text/plain; charset=UTF-8')
        self.send_header('Content-Length', str(len(body))); self.end_headers(); self.wfile.write(body)
    def log_message(self, *a): pass
s = http.server.HTTPServer(('127.0.0.1', 0), H)
print('port', s.server_address[1], flush=True)
s.serve_forever()
PY
python3 "$work/py.py" "$work/body" > "$work/pport" &
pids+=($!)
wait_port_line "$work/pport"
pport=$(awk '{print $2}' "$work/pport")

# nginx: one worker, the same file, no access log.
nport=$(free_port)
mkdir -p "$work/html" "$work/tmp" && cp "$work/body" "$work/html/body" && chmod 644 "$work/html/body"
cat > "$work/nginx.conf" <<CONF
daemon on; worker_processes 1; pid $work/nginx.pid; error_log $work/error.log;
events { worker_connections 256; }
http { access_log off; default_type text/plain;
  client_body_temp_path $work/tmp; proxy_temp_path $work/tmp; fastcgi_temp_path $work/tmp;
  uwsgi_temp_path $work/tmp; scgi_temp_path $work/tmp;
  server { listen 127.0.0.1:$nport; root $work/html; } }
CONF
"$nginx_bin" -c "$work/nginx.conf" -p "$work"
for _ in $(seq 100); do curl -sf "http://127.0.0.1:$nport/body" >/dev/null && break; sleep 0.05; done

for p in "$qport" "$pport" "$nport"; do curl -sf "http://127.0.0.1:$p/body" | cmp - "$work/body"; done

rate() { ab -q -n 20000 -c 1 "$1" 2>&1 | awk '/Requests per second/ {print $4} /Failed requests/ && $3 != 0 {print "failed " $3 > "/dev/stderr"}'; }
q=$(rate "http://127.0.0.1:$qport/body")
p=$(rate "http://127.0.0.1:$pport/body")
n=$(rate "http://127.0.0.1:$nport/body")
printf "%-22s %10s %10s\n" server "req/s" "qbx x"
awk -v q="$q" -v p="$p" -v n="$n" 'BEGIN {
  printf "%-22s %10.0f %10s\n", "qbx endpoint", q, "1.00"
  printf "%-22s %10.0f %10.2f\n", "python http.server", p, q / p
  printf "%-22s %10.0f %10.2f\n", "nginx (1 worker)", n, q / n }'
