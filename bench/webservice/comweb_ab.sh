#!/usr/bin/env bash
# The comweb program (tests/bindings/comweb.qasm: a 4GL function published as
# the document-style operation Add through com.WebService and served by
# com.WebServiceEngine.ProcessServices) against Python's single-threaded
# http.server answering the same request with fixed bytes, each loaded with
# ab -n 20000 -c 1. Prints requests per second and the ratio.
#   soap (default): POST of a SOAP 1.1 Add request (needs the SOAP engines)
#   wsdl:           GET /Calc?WSDL (the description road, no engine needed)
# Installs apache2-utils (ab) from Debian when missing (this benchmark only).
# usage: bench/webservice/comweb_ab.sh [soap|wsdl] [build-dir]   (default build/release)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
mode=${1:-soap}
build=${2:-$here/../../build/release}
qbxdir=$build/qbxdir
. "$here/serve.sh"
bench_need_build "$qbxdir"
bench_install ab apache2-utils

cat > "$work/add.xml" <<'XML'
<?xml version="1.0"?><s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/"><s:Body><c:AddRequest xmlns:c="urn:calc"><c:a>2</c:a><c:b>3</c:b></c:AddRequest></s:Body></s:Envelope>
XML

# The program prints "port N", then one "status N" line per ProcessServices.
"$qbxdir/bin/qbxasm" -o "$work/comweb.42m" "$here/../../tests/bindings/comweb.qasm"
program() {
  cd "$work" && QBXDIR=$qbxdir QBXAPPSERVER=0 CALC_STOP=$work/stop \
    exec "$qbxdir/bin/qbxrun" comweb.42m
}
bench_serve qport program
qport=$port

# Python's http.server, one thread: the answer the engine gave, as fixed bytes.
if [ "$mode" = wsdl ]; then
  curl -s "http://127.0.0.1:$qport/Calc?WSDL" > "$work/answer"
else
  curl -s -H 'Content-Type: text/xml; charset=utf-8' -H 'SOAPAction: ""' --data-binary @"$work/add.xml" \
    "http://127.0.0.1:$qport/Calc" > "$work/answer"
fi
grep -q . "$work/answer" || { echo "no answer from the program in mode $mode" >&2; exit 4; }
cat > "$work/py.py" <<'PY'
import http.server, sys
body = open(sys.argv[1], 'rb').read()
class H(http.server.BaseHTTPRequestHandler):
    def answer(self):
        n = int(self.headers.get('Content-Length') or 0)
        if n: self.rfile.read(n)
        self.send_response(200); self.send_header('Content-Type', 'text/xml; charset=utf-8')
        self.send_header('Content-Length', str(len(body))); self.end_headers(); self.wfile.write(body)
    do_GET = do_POST = answer
    def log_message(self, *a): pass
s = http.server.HTTPServer(('127.0.0.1', 0), H)
print('port', s.server_address[1], flush=True)
s.serve_forever()
PY
bench_serve pport python3 "$work/py.py" "$work/answer"
pport=$port

run_ab() {
  if [ "$mode" = wsdl ]; then
    ab_rate -n 20000 -c 1 "http://127.0.0.1:$1/Calc?WSDL"
  else
    ab_rate -n 20000 -c 1 -p "$work/add.xml" -T 'text/xml; charset=utf-8' -H 'SOAPAction: ""' "http://127.0.0.1:$1/Calc"
  fi
}
q=$(run_ab "$qport")
p=$(run_ab "$pport")
touch "$work/stop"
echo "mode $mode: comweb (com.WebServiceEngine) $q req/s, Python http.server $p req/s, ratio $(python3 -c "print(round($q/$p, 2))")"
