#!/usr/bin/env bash
# The standalone web-service server under wrk: a REST GET (restcalc,
# GET /calc/point) and a SOAP 1.1 Add(2, 3) (comweb, POST /Calc), each
# served by its qbxasm program through com.WebServiceEngine.ProcessServices,
# beside Go's net/http (GOMAXPROCS=1) answering the same bytes. wrk runs
# with 1 and with 16 connections, "Connection: close" (the standalone server
# offers no keep-alive), and prints requests per second, the 50th and 99th
# percentile latencies and their ratio for each, and the ratio of the
# program's request rate to Go's. Each peer's answer is checked to be the
# same body first.
# Installs wrk and golang-go from Debian when missing (this benchmark only).
# usage: bench/wsserver/run.sh [build-dir] [seconds]   (default build/release, 10)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../../build/release}" && pwd)
secs=${2:-10}
qbxdir=$build/qbxdir
. "$here/../webservice/serve.sh"
bench_need_build "$qbxdir"
bench_install wrk wrk go golang-go
tests=$here/../../tests/bindings

for m in restcalc restver comweb; do "$qbxdir/bin/qbxasm" -o "$work/$m.42m" "$tests/$m.qasm"; done
serve_program() {  # NAME MODULE: the program serving on a port of its own, in port
  (cd "$work" && QBXDIR=$qbxdir QBXAPPSERVER=0 CALC_STOP=$work/stop-$1 exec "$qbxdir/bin/qbxrun" "$2" \
    > "$work/$1" 2> "$work/$1.err") &
  pids+=($!)
  wait_port_line "$work/$1"
  port=$(awk '/^port/ {print $2; exit}' "$work/$1")
}
serve_program rest restcalc.42m
rport=$port
serve_program soap comweb.42m
sport=$port

envelope='<?xml version="1.0"?><s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/"><s:Body><c:AddRequest xmlns:c="urn:calc"><c:a>2</c:a><c:b>3</c:b></c:AddRequest></s:Body></s:Envelope>'
soap_post() { curl -sf -H 'Content-Type: text/xml' -H 'SOAPAction: ""' --data-binary "$envelope" "$1"; }
curl -sf "http://127.0.0.1:$rport/calc/point" > "$work/point"
soap_post "http://127.0.0.1:$sport/Calc" > "$work/add"
grep -q '"x"' "$work/point" || { echo "no JSON answer from restcalc" >&2; exit 4; }
grep -q '>5<' "$work/add" || { echo "no sum from comweb" >&2; exit 4; }

(cd "$here" && GOCACHE=$work/gocache GOPATH=$work/gopath GO111MODULE=off go build -o "$work/goserver" goserver.go)
GOMAXPROCS=1 bench_serve go "$work/goserver" "$work/point" "$work/add"
gport=$port
cmp -s "$work/point" <(curl -sf "http://127.0.0.1:$gport/calc/point") || { echo "Go answers another point" >&2; exit 4; }
cmp -s "$work/add" <(soap_post "http://127.0.0.1:$gport/Calc") || { echo "Go answers another sum" >&2; exit 4; }

cat > "$work/add.lua" <<LUA
wrk.method = "POST"
wrk.body = '$envelope'
wrk.headers["Content-Type"] = "text/xml"
wrk.headers["SOAPAction"] = '""'
LUA

# load LABEL CONNECTIONS URL [wrk options]: one line of the table.
load() {
  local label=$1 c=$2 url=$3 threads=1
  shift 3
  [ "$c" -gt 1 ] && threads=2
  wrk -t"$threads" -c"$c" -d"${secs}s" --latency -H 'Connection: close' "$@" "$url" > "$work/wrk.out"
  awk -v label="$label" -v c="$c" '
    function ms(v) { if (v ~ /us$/) return v * 0.001; if (v ~ /ms$/) return v + 0; if (v ~ /s$/) return v * 1000; return v }
    $1 == "50%" { p50 = ms($2) } $1 == "99%" { p99 = ms($2) }
    /^Requests\/sec/ { rate = $2 } /Non-2xx/ { bad += $NF } /Socket errors/ { errors = $0 }
    END { printf "%-26s %4d %10.0f %9.3f %9.3f %8.1f%s%s\n", label, c, rate, p50, p99, p99 / p50,
            bad ? "  non-2xx " bad : "", errors ? "  " errors : ""
          print rate > "'"$work/rate"'" }' "$work/wrk.out"
}

# pair LABEL CONNECTIONS PATH [wrk options]: the program, then Go, then the
# ratio of their request rates.
pair() {
  local label=$1 c=$2 path=$3 q
  shift 3
  load "qbx $label" "$c" "http://127.0.0.1:$([ "$path" = /Calc ] && echo "$sport" || echo "$rport")$path" "$@"
  q=$(cat "$work/rate")
  load "Go net/http $label" "$c" "http://127.0.0.1:$gport$path" "$@"
  awk -v q="$q" -v g="$(cat "$work/rate")" 'BEGIN { printf "%-26s %15.2f\n", "  qbx/Go req/s", q / g }'
}

printf "%-26s %4s %10s %9s %9s %8s\n" server conns "req/s" "p50 ms" "p99 ms" p99/p50
for c in 1 16; do
  pair "REST GET" "$c" /calc/point
  pair "SOAP Add" "$c" /Calc -s "$work/add.lua"
done
