#!/usr/bin/env bash
# JSON bodies of 1 KiB, 100 KiB and 1 MiB POSTed to a REST operation served by
# the engine (bench_ws_rest_post: the REST reader parses the body into a
# RECORD, the writer sends it back as JSON) and to Python's single-threaded
# http.server echoing the same bytes, each loaded by wrk (one thread, one
# connection, "Connection: close", as the endpoint serves one request per
# connection). Prints MB/s of request bodies for both and the ratio.
# usage: bench/webservice/run_rest_post.sh [build-dir] [seconds]   (default build/release, 5)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build/release}
secs=${2:-5}
server=$build/bench/bench_ws_rest_post
[ -x "$server" ] || { echo "missing $server (build the bench_ws_rest_post target)" >&2; exit 2; }
command -v wrk >/dev/null || { echo "wrk is needed" >&2; exit 3; }
. "$here/serve.sh"

bench_serve qport "$server"
qport=$port

cat > "$work/echo.py" <<'PY'
import http.server, sys
class Echo(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"
    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *args):
        pass
server = http.server.HTTPServer(("127.0.0.1", 0), Echo)
print("port", server.server_address[1], flush=True)
server.serve_forever()
PY
bench_serve pport python3 "$work/echo.py"
pport=$port

# rate URL BODY-FILE: requests per second reported by wrk.
rate() {
  cat > "$work/post.lua" <<LUA
local f = io.open("$2", "rb")
wrk.method = "POST"
wrk.body = f:read("*a")
f:close()
wrk.headers["Content-Type"] = "application/json"
LUA
  wrk -t1 -c1 -d"${secs}s" -s "$work/post.lua" -H 'Connection: close' "$1" | awk '/Requests\/sec/ {print $2}'
}

for size in 1024 102400 1048576; do
  python3 -c "import sys; n=int(sys.argv[1]); s='x'*(n-len('{\"k\":1,\"s\":\"\"}')); print('{\"k\":1,\"s\":\"'+s+'\"}', end='')" \
    "$size" > "$work/body$size"
  ours=$(rate "http://127.0.0.1:$qport/echo" "$work/body$size")
  theirs=$(rate "http://127.0.0.1:$pport/echo" "$work/body$size")
  python3 -c "import sys; n,o,t=int(sys.argv[1]),float(sys.argv[2]),float(sys.argv[3]); \
print(f'{n} B: engine {o:.1f} req/s {o*n/1e6:.1f} MB/s, python {t:.1f} req/s {t*n/1e6:.1f} MB/s, engine/python {o/t:.2f}')" \
    "$size" "$ours" "$theirs"
done
