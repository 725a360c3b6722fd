# Sourced by the transport benches that race curl against the body fixture
# tests/nwx/fixtures/body_server.py (run_body.sh, run_request.sh); the caller
# sets here (its folder) and runs under set -euo pipefail.

# Starts the fixture (stopped when the script exits), sets port and base, and
# has it prepare the 100 MB bodies (it builds each on its first request).
start_body_server() {
  fifo=$(mktemp -u)
  mkfifo "$fifo"
  python3 "$here/../../tests/nwx/fixtures/body_server.py" > "$fifo" &
  server=$!
  trap 'kill $server 2>/dev/null; rm -f "$fifo"' EXIT
  exec 3< "$fifo"
  read -r _ port <&3
  base="http://127.0.0.1:$port"
  n=$((100 * 1024 * 1024))
  for kind in length chunked gzip; do curl -s -o /dev/null "$base/$kind/$n"; done
}

best() { sort -n | head -1; }

# ratio LABEL OURS CURL: prints both times and ours/curl.
ratio() {
  python3 -c "import sys; o,c=float(sys.argv[2]),float(sys.argv[3]); print(f'{sys.argv[1]}: ours {o:.3f} s, curl {c:.3f} s, ours/curl {o/c:.2f}')" "$@"
}

# race_bodies TOOL [ARG...]: each 100 MB body (Content-Length, chunked, gzip)
# read by "TOOL PORT PATH ARG..." (its first word the seconds) and by curl
# (--compressed for gzip), the best of three each.
race_bodies() {
  local tool=$1 kind ours theirs flags
  shift
  for kind in length chunked gzip; do
    flags=()
    [ "$kind" = gzip ] && flags=(--compressed)
    ours=$(for i in 1 2 3; do "$tool" "$port" "/$kind/$n" "$@" | cut -d' ' -f1; done | best)
    theirs=$(for i in 1 2 3; do curl -s "${flags[@]}" -o /dev/null -w '%{time_total}\n' "$base/$kind/$n"; done | best)
    ratio "$kind 100 MB" "$ours" "$theirs"
  done
}
