#!/usr/bin/env bash
# Starts openssl s_server on 127.0.0.1 (port 0; its "ACCEPT" line is the
# signal) with a self-signed certificate for localhost made here, writes a
# profile whose configuration "dev" names that server by host name with
# server verification switched off, exports COM_TLS_DEV_URL (that URL) and
# COM_TLS_URL (the same server by address: no configuration, verified) and
# runs the golden comparison with the profile as QBXPROFILE.
# Usage: run_with_tls_peer.sh CMAKE ARGS... (the arguments of run_golden.cmake).
set -euo pipefail
cmake=$1
shift
work=$(mktemp -d)
trap 'kill $peer 2>/dev/null || true; rm -rf "$work"' EXIT
peer=
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout "$work/self.key" \
  -out "$work/self.pem" -days 2 -subj /CN=localhost -addext "subjectAltName=DNS:localhost,IP:127.0.0.1" 2>/dev/null
# Two connections: the refused one, then the one without verification.
exec 3< <(exec timeout 120 openssl s_server -accept 127.0.0.1:0 -naccept 2 -www -cert "$work/self.pem" \
  -key "$work/self.key" 2>&1)
peer=$!
while read -r line <&3; do
  case $line in ACCEPT*) port=${line##*:}; break ;; esac
done
[ -n "${port:-}" ] || { echo "openssl s_server did not start" >&2; exit 1; }
export COM_TLS_DEV_URL="https://localhost:$port/"
export COM_TLS_URL="https://127.0.0.1:$port/"
printf 'ws.dev.url = "%s"\nws.dev.verifyserver = "false"\n' "$COM_TLS_DEV_URL" > "$work/comtls.profile"
export QBXPROFILE="$work/comtls.profile"
"$cmake" "$@"
