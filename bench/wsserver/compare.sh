#!/usr/bin/env bash
# Two builds of the standalone web-service server side by side under wrk:
# the REST GET of restcalc (GET /calc/point), each build's server pinned
# with taskset to one core and then to two, beside Go's net/http answering
# the same bytes (GOMAXPROCS as many as its cores). wrk runs on a core of
# its own with 1 and with 16 connections, with keep-alive and with
# "Connection: close"; the rounds alternate old, new and Go, and the table
# gives the median of the rounds: requests per second and the server's CPU
# time per request (user and system time of the whole process from
# /proc/PID/stat over the round, divided by the requests wrk counted), and
# the ratios new/old. Each peer's answer is checked to be the same body
# first. Long: 2 x 4 workloads x 3 servers x rounds x seconds.
# usage: bench/wsserver/compare.sh OLD-BUILD NEW-BUILD [seconds] [rounds]
#   (default 5 s, 3 rounds; cores: QBX_BENCH_WRK_CORE=5, QBX_BENCH_CORES="6 6,7")
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
old=$(cd "${1:?usage: compare.sh OLD-BUILD NEW-BUILD [seconds] [rounds]}" && pwd)
new=$(cd "${2:?usage: compare.sh OLD-BUILD NEW-BUILD [seconds] [rounds]}" && pwd)
secs=${3:-5}
rounds=${4:-3}
wrkcore=${QBX_BENCH_WRK_CORE:-5}
read -r -a coresets <<< "${QBX_BENCH_CORES:-6 6,7}"
. "$here/../webservice/serve.sh"
bench_need_build "$old/qbxdir"
bench_need_build "$new/qbxdir"
bench_install wrk wrk go golang-go
tests=$here/../../tests/bindings
ticks=$(getconf CLK_TCK)

for b in old new; do
  d=${!b}/qbxdir
  mkdir -p "$work/$b"
  for m in restcalc restver; do "$d/bin/qbxasm" -o "$work/$b/$m.42m" "$tests/$m.qasm"; done
done
(cd "$here" && GOCACHE=$work/gocache GOPATH=$work/gopath GO111MODULE=off go build -o "$work/goserver" goserver.go)

# serve NAME CORES: the server NAME (old, new or go) pinned to CORES, its
# pid in spid and its port in port.
serve() {
  local name=$1 cores=$2 d
  if [ "$name" = go ]; then
    local procs=$(( $(tr ',' '\n' <<< "$cores" | wc -l) ))
    GOMAXPROCS=$procs taskset -c "$cores" "$work/goserver" "$work/point" "$work/point" > "$work/go.out" &
    spid=$!
    pids+=("$spid")
    wait_port_line "$work/go.out"
    port=$(awk '/^port/ {print $2; exit}' "$work/go.out")
    return
  fi
  d=${!name}/qbxdir
  (cd "$work/$name" && QBXDIR=$d QBXAPPSERVER=0 CALC_STOP=$work/stop-$name exec taskset -c "$cores" \
    "$d/bin/qbxrun" restcalc.42m > "$work/$name.out" 2> "$work/$name.err") &
  spid=$!
  pids+=("$spid")
  wait_port_line "$work/$name.out"
  port=$(awk '/^port/ {print $2; exit}' "$work/$name.out")
}

stop() {  # PID: ends a server started by serve
  kill "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}

cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

# round NAME PORT CONNECTIONS MODE: one wrk run; appends "req/s µs-per-request"
# to $work/res.NAME.CONNECTIONS.MODE.
round() {
  local name=$1 port=$2 c=$3 mode=$4 before after hdr=()
  [ "$mode" = close ] && hdr=(-H 'Connection: close')
  before=$(cpu_ticks "$spid")
  taskset -c "$wrkcore" wrk -t1 -c"$c" -d"${secs}s" "${hdr[@]}" "http://127.0.0.1:$port/calc/point" > "$work/wrk.out"
  after=$(cpu_ticks "$spid")
  awk -v t="$(( after - before ))" -v hz="$ticks" '
    /requests in/ { n = $1 } /^Requests\/sec/ { rate = $2 } /Non-2xx/ { bad = $NF }
    END { if (bad) print "non-2xx " bad > "/dev/stderr"
          printf "%s %s\n", rate, n ? t * 1e6 / hz / n : 0 }' "$work/wrk.out" >> "$work/res.$name.$c.$mode"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# The answers: the old build's body is the reference for the new one and for Go.
serve old 6
curl -sf "http://127.0.0.1:$port/calc/point" > "$work/point"
stop "$spid"
grep -q '"x"' "$work/point" || { echo "no JSON answer from the old build's restcalc" >&2; exit 4; }

printf "%-6s %-10s %5s | %9s %7s | %9s %7s | %9s %7s | %7s %7s\n" cores work conns "old req/s" "old µs" \
  "new req/s" "new µs" "Go req/s" "Go µs" "new/old" "CPU n/o"
for cores in "${coresets[@]}"; do
  rm -f "$work"/res.*
  declare -A ports spids
  for s in old new go; do
    serve "$s" "$cores"
    ports[$s]=$port
    spids[$s]=$spid
    cmp -s "$work/point" <(curl -sf "http://127.0.0.1:$port/calc/point") ||
      { echo "$s answers another point" >&2; exit 4; }
  done
  for r in $(seq "$rounds"); do
    for mode in keepalive close; do
      for c in 1 16; do
        # The order changes every round, so neither build always runs first.
        order="old new go"
        [ $((r % 2)) = 0 ] && order="new old go"
        for s in $order; do
          spid=${spids[$s]}
          round "$s" "${ports[$s]}" "$c" "$mode"
        done
      done
    done
  done
  for s in old new go; do stop "${spids[$s]}"; done
  for mode in keepalive close; do
    for c in 1 16; do
      line=()
      for s in old new go; do
        line+=("$(cut -d' ' -f1 "$work/res.$s.$c.$mode" | median)" "$(cut -d' ' -f2 "$work/res.$s.$c.$mode" | median)")
      done
      printf "%-6s %-10s %5d | %9.0f %7.1f | %9.0f %7.1f | %9.0f %7.1f | %7.2f %7.2f\n" "$cores" "$mode" "$c" \
        "${line[@]}" "$(awk -v a="${line[2]}" -v b="${line[0]}" 'BEGIN { print a / b }')" \
        "$(awk -v a="${line[3]}" -v b="${line[1]}" 'BEGIN { print b ? a / b : 0 }')"
    done
  done
done
