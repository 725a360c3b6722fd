#!/usr/bin/env bash
# A SOAP 1.1 echo of a small record: the dispatcher with the streaming engine
# (bench_ws_soap_echo) beside Python's single-threaded http.server parsing
# the same envelope with xml.etree and answering the same response, each
# loaded with ab -n 20000 -c 1. Prints requests per second and the ratio.
# The tree road (services with request handlers) is not built yet, so its
# column is missing. Installs apache2-utils (ab) from Debian when missing.
# usage: bench/webservice/run_soap.sh [build-dir]   (default build/release)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build/release}
server=$build/bench/bench_ws_soap_echo
[ -x "$server" ] || { echo "missing $server (build the bench_ws_soap_echo target)" >&2; exit 2; }
if ! command -v ab >/dev/null; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends apache2-utils >/dev/null ||
    { echo "cannot install apache2-utils: the benchmark needs ab" >&2; exit 3; }
fi
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
cat > "$work/body.xml" <<'XML'
<?xml version="1.0"?><S:Envelope xmlns:S="http://schemas.xmlsoap.org/soap/envelope/"><S:Body><EchoRequest xmlns="urn:calc"><a>42</a><s>hello world</s></EchoRequest></S:Body></S:Envelope>
XML
wait_port_line() { for _ in $(seq 400); do grep -q port "$1" 2>/dev/null && return; sleep 0.05; done; }

"$server" > "$work/qport" &
pids+=($!)
wait_port_line "$work/qport"
qport=$(awk '{print $2}' "$work/qport")

cat > "$work/py.py" <<'PY'
import http.server, xml.etree.ElementTree as ET
S = 'http://schemas.xmlsoap.org/soap/envelope/'
class H(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        root = ET.fromstring(self.rfile.read(int(self.headers['Content-Length'])))
        req = root.find('{%s}Body/{urn:calc}EchoRequest' % S)
        a, s = req.find('{urn:calc}a').text, req.find('{urn:calc}s').text
        env = ET.Element('{%s}Envelope' % S)
        resp = ET.SubElement(ET.SubElement(env, '{%s}Body' % S), '{urn:calc}EchoResponse')
        ET.SubElement(resp, '{urn:calc}a').text = a
        ET.SubElement(resp, '{urn:calc}s').text = s
        out = b'<?xml version="1.0" encoding="UTF-8"?>' + ET.tostring(env)
        self.send_response(200); self.send_header('Content-Type', 'text/xml; charset=UTF-8')
        self.send_header('Content-Length', str(len(out))); self.end_headers(); self.wfile.write(out)
    def log_message(self, *a): pass
s = http.server.HTTPServer(('127.0.0.1', 0), H)
print('port', s.server_address[1], flush=True)
s.serve_forever()
PY
python3 "$work/py.py" > "$work/pport" &
pids+=($!)
wait_port_line "$work/pport"
pport=$(awk '{print $2}' "$work/pport")

for p in "$qport" "$pport"; do
  curl -sf -H 'Content-Type: text/xml' -H 'SOAPAction: "urn:echo"' --data-binary @"$work/body.xml" \
    "http://127.0.0.1:$p/ws/Calc" | grep -q 'hello world'
done

rate() {
  ab -q -n 20000 -c 1 -p "$work/body.xml" -T 'text/xml; charset=utf-8' -H 'SOAPAction: "urn:echo"' "$1" 2>&1 |
    awk '/Requests per second/ {print $4} /Failed requests/ && $3 != 0 {print "failed " $3 > "/dev/stderr"}'
}
q=$(rate "http://127.0.0.1:$qport/ws/Calc")
p=$(rate "http://127.0.0.1:$pport/ws/Calc")
printf "%-34s %10s %10s\n" server "req/s" "qbx x"
awk -v q="$q" -v p="$p" 'BEGIN {
  printf "%-34s %10.0f %10s\n", "qbx dispatcher, streaming engine", q, "1.00"
  printf "%-34s %10.0f %10.2f\n", "python http.server + xml.etree", p, q / p }'
