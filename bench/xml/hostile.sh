#!/usr/bin/env bash
# Time and peak memory of qbxrun over the hostile XML fixtures at full size
# (bench/xml/hostile_fixtures.py): 2,000,000 undeclared entity references,
# a stylesheet doubling a node set 40 times, a signature naming it as an XSLT
# transform, an element with 100,000 attributes. Each run is bounded by
# ulimit -v (6 GB) and a 300-second time-out. Not run in CI.
# Usage: bench/xml/hostile.sh [QBXDIR]   (default build/release/qbxdir)
set -uo pipefail
cd "$(dirname "$0")/../.."
QBXDIR=${1:-build/release/qbxdir}
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
python3 bench/xml/hostile_fixtures.py "$WORK"
"$QBXDIR/bin/qbxasm" -o "$WORK/xmlhostile.42m" tests/bindings/xmlhostile.qasm
run() {
  local name=$1
  shift
  local line
  line=$( (ulimit -v 6000000; env LD_LIBRARY_PATH="$QBXDIR/lib" "$@" timeout 300 /usr/bin/time -f "%e s, max RSS %M KB" \
    "$QBXDIR/bin/qbxrun" "$WORK/xmlhostile.42m" 2>&1 >/dev/null | tail -1) )
  printf '%-28s %s\n' "$name" "$line"
}
run "1 parse errors" HX_MODE=load HX_DOC="$WORK/errors.xml"
run "2 doubling stylesheet" HX_MODE=xslt HX_DOC="$WORK/small.xml" HX_XSL="$WORK/doubling.xsl"
run "3 XSLT in a signature" HX_MODE=verify HX_DOC="$WORK/xslt-sig.xml" HX_KEY="$PWD/tests/bindings/xmlsig-key.pem"
run "4 100k attributes" HX_MODE=load HX_DOC="$WORK/attrs.xml"
