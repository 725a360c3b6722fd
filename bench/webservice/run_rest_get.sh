#!/usr/bin/env bash
# A small JSON result through the REST engine: the restcalc program
# (tests/bindings/restcalc.qasm, GET /calc/point answered {"x":1,"y":2} by a
# 4GL function through com.WebServiceEngine.ProcessServices) against
# Python's single-threaded http.server and nginx answering the same bytes,
# each loaded with wrk -t1 -c1 -d10s -H 'Connection: close'. Prints
# requests per second, the 99th percentile latency and the ratios.
# Installs wrk and nginx from Debian when missing (this benchmark only).
# usage: bench/webservice/run_rest_get.sh [build-dir] [seconds]   (default build/release, 10)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../../build/release}" && pwd)
secs=${2:-10}
qbxdir=$build/qbxdir
for f in "$qbxdir/bin/qbxasm" "$qbxdir/bin/qbxrun" "$qbxdir/lib/com.so"; do
  [ -e "$f" ] || { echo "missing $f (build the qbxasm, qbxrun and combinding targets)" >&2; exit 2; }
done
for tool in wrk nginx; do
  if ! command -v "$tool" >/dev/null && ! [ -x "/usr/sbin/$tool" ]; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "$tool" >/dev/null ||
      { echo "cannot install $tool" >&2; exit 3; }
  fi
done
nginx=$(command -v nginx || echo /usr/sbin/nginx)
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
wait_port_line() { for _ in $(seq 400); do grep -q port "$1" 2>/dev/null && return; sleep 0.05; done; }

for m in restcalc restver; do "$qbxdir/bin/qbxasm" -o "$work/$m.42m" "$here/../../tests/bindings/$m.qasm"; done
(cd "$work" && QBXDIR=$qbxdir QBXAPPSERVER=0 CALC_STOP=$work/stop \
  exec "$qbxdir/bin/qbxrun" restcalc.42m > "$work/qout" 2> "$work/qerr") &
pids+=($!)
wait_port_line "$work/qout"
qport=$(awk '/^port/ {print $2; exit}' "$work/qout")
curl -s "http://127.0.0.1:$qport/calc/point" > "$work/answer"
grep -q '"x"' "$work/answer" || { echo "no JSON answer from the program" >&2; exit 4; }

cat > "$work/py.py" <<'PY'
import http.server, sys
body = open(sys.argv[1], 'rb').read()
class H(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.send_response(200); self.send_header('Content-Type', 'application/json')
        self.send_header('Content-Length', str(len(body))); self.end_headers(); self.wfile.write(body)
    def log_message(self, *a): pass
s = http.server.HTTPServer(('127.0.0.1', 0), H)
print('port', s.server_address[1], flush=True)
s.serve_forever()
PY
python3 "$work/py.py" "$work/answer" > "$work/pport" &
pids+=($!)
wait_port_line "$work/pport"
pport=$(awk '{print $2}' "$work/pport")

# nginx takes no port 0: a port the system just handed out and released.
nport=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
mkdir -p "$work/www/calc"
cp "$work/answer" "$work/www/calc/point"
cat > "$work/nginx.conf" <<NGX
daemon off; master_process off; worker_processes 1;
pid $work/nginx.pid; error_log $work/nginx.err;
events { worker_connections 64; }
http {
  access_log off;
  client_body_temp_path $work; proxy_temp_path $work; fastcgi_temp_path $work; uwsgi_temp_path $work; scgi_temp_path $work;
  server { listen 127.0.0.1:$nport; root $work/www; default_type application/json; }
}
NGX
"$nginx" -c "$work/nginx.conf" -p "$work" &
pids+=($!)
for _ in $(seq 200); do curl -s -o /dev/null "http://127.0.0.1:$nport/calc/point" && break; sleep 0.05; done

run_wrk() {
  wrk -t1 -c1 -d"${secs}s" --latency -H 'Connection: close' "http://127.0.0.1:$1/calc/point" |
    awk '/Requests\/sec/ {rps=$2} $1 == "99%" {p99=$2} END {print rps, p99}'
}
read -r q qp99 < <(run_wrk "$qport")
read -r p pp99 < <(run_wrk "$pport")
read -r n np99 < <(run_wrk "$nport")
touch "$work/stop"
printf '%-22s %12s %10s\n' server req/s p99
printf '%-22s %12s %10s\n' "restcalc (engine)" "$q" "$qp99" "python http.server" "$p" "$pp99" "nginx" "$n" "$np99"
awk -v q="$q" -v p="$p" -v n="$n" 'BEGIN {printf "engine/python %.2f  engine/nginx %.2f\n", q / p, q / n}'
