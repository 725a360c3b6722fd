#!/usr/bin/env bash
# New TLS connections per second: the security library's client
# (bench_nwx_tls_time: handshake with chain and host-name verification, close
# notification) beside `openssl s_time -new` (handshake with chain
# verification), each for the same seconds against the same
# `openssl s_server` on 127.0.0.1 (RSA 2048 certificate from the test PKI).
# Prints each result and the ratio of connections per second (ours / s_time,
# above 1 when ours is faster); best of two rounds.
# usage: bench/nwx/run_tls.sh [build-dir] [seconds]   (default build/release, 10 s)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build/release}
seconds=${2:-10}
work=$(mktemp -d)
server=""
cleanup() {
  if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
bash "$here/../../tests/nwx/fixtures/make_test_pki.sh" "$work"
openssl s_server -accept 127.0.0.1:0 -www -cert "$work/good.pem" -key "$work/good.key" > "$work/server.out" 2>&1 &
server=$!
# The server's ACCEPT line gives the port.
for _ in $(seq 300); do
  grep -q '^ACCEPT' "$work/server.out" && break
  kill -0 "$server" 2>/dev/null || { cat "$work/server.out" >&2; exit 1; }
  sleep 0.1
done
port=$(sed -n 's/^ACCEPT .*:\([0-9]*\)$/\1/p' "$work/server.out")
[ -n "$port" ] || { echo "no ACCEPT line from openssl s_server" >&2; exit 1; }

best_ours=0
best_ref=0
for round in 1 2; do
  ours=$("$build/bench/bench_nwx_tls_time" "$port" "$work/root.pem" "$seconds")
  echo "round $round ours: $ours"
  ref=$(openssl s_time -connect "127.0.0.1:$port" -new -time "$seconds" -verify 1 -CAfile "$work/root.pem" 2>&1 |
    grep 'connections in .* real seconds')
  echo "round $round openssl s_time: $ref"
  ours_rate=$(echo "$ours" | awk '{print $6}')
  ref_rate=$(echo "$ref" | awk '{printf "%.1f", $1 / $4}')  # s_time counts whole seconds
  best_ours=$(awk -v a="$best_ours" -v b="$ours_rate" 'BEGIN {print (b > a ? b : a)}')
  best_ref=$(awk -v a="$best_ref" -v b="$ref_rate" 'BEGIN {print (b > a ? b : a)}')
done
awk -v o="$best_ours" -v r="$best_ref" \
  'BEGIN {printf "new TLS connections/s: ours %.1f, openssl s_time %.1f, ours/s_time %.2f\n", o, r, o / r}'
