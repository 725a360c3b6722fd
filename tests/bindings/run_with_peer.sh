#!/usr/bin/env bash
# Starts a Python HTTP peer on 127.0.0.1 (port 0; it prints "port N" when it
# listens), exports COM_BASE_URL, COM_ECHO_URL, COM_XML_URL and COM_PEER_PORT (the port) for the program and runs the
# golden comparison. Usage: run_with_peer.sh FIXTURE CMAKE ARGS... (the
# arguments of run_golden.cmake).
set -euo pipefail
fixture=$1
cmake=$2
shift 2
exec 3< <(exec python3 "$fixture")
peer=$!
trap 'kill $peer 2>/dev/null || true' EXIT
read -r word port <&3
[ "$word" = port ] || { echo "peer did not start" >&2; exit 1; }
export COM_BASE_URL="http://127.0.0.1:$port"
export COM_ECHO_URL="http://127.0.0.1:$port/echo"
export COM_XML_URL="http://127.0.0.1:$port/xml"
export COM_PEER_PORT="$port"
"$cmake" "$@"
