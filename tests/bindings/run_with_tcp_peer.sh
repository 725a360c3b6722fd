#!/usr/bin/env bash
# Starts the raw TCP peer on 127.0.0.1 (port 0; it prints "port N" when it
# listens) answering "pong" to "ping", exports COM_TCP_URL and COM_LOCK_FILE
# (in a fresh folder) for the program, runs the golden comparison and checks
# that the single-instance lock file went away when the program ended.
# Usage: run_with_tcp_peer.sh FIXTURE CMAKE ARGS... (the arguments of
# run_golden.cmake).
set -euo pipefail
fixture=$1
cmake=$2
shift 2
work=$(mktemp -d)
exec 3< <(exec python3 "$fixture" pingpong)
peer=$!
trap 'kill $peer 2>/dev/null || true; rm -rf "$work"' EXIT
read -r word port <&3
[ "$word" = port ] || { echo "peer did not start" >&2; exit 1; }
export COM_TCP_URL="tcp://127.0.0.1:$port"
export COM_LOCK_FILE="$work/comtcp.lock"
"$cmake" "$@"
if [ -e "$COM_LOCK_FILE" ]; then
  echo "the lock file $COM_LOCK_FILE was not removed at exit" >&2
  exit 1
fi
