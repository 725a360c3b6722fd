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
. "$here/serve.sh"
bench_install ab apache2-utils nginx nginx
head -c 1024 /dev/urandom | base64 -w 0 | head -c 1024 > "$work/body"

# The engine's endpoint prints its port.
bench_serve qport "$server" "$work/body"
qport=$port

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
bench_serve pport python3 "$work/py.py" "$work/body"
pport=$port

# nginx: one worker, the same file, no access log.
mkdir -p "$work/html" && cp "$work/body" "$work/html/body" && chmod 644 "$work/html/body"
bench_nginx "$work/html" text/plain /body

for p in "$qport" "$pport" "$nport"; do curl -sf "http://127.0.0.1:$p/body" | cmp - "$work/body"; done

rate() { ab_rate -n 20000 -c 1 "$1"; }
q=$(rate "http://127.0.0.1:$qport/body")
p=$(rate "http://127.0.0.1:$pport/body")
n=$(rate "http://127.0.0.1:$nport/body")
printf "%-22s %10s %10s\n" server "req/s" "qbx x"
awk -v q="$q" -v p="$p" -v n="$n" 'BEGIN {
  printf "%-22s %10.0f %10s\n", "qbx endpoint", q, "1.00"
  printf "%-22s %10.0f %10.2f\n", "python http.server", p, q / p
  printf "%-22s %10.0f %10.2f\n", "nginx (1 worker)", n, q / n }'
