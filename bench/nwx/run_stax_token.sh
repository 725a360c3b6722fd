#!/usr/bin/env bash
# One long token (an attribute value, a comment) holding '>' on the StAX
# reader: read as a request body, in one pass, beside the same body read as
# a program's stream through the text reader's 512-byte chunks; prints the
# seconds of each and the ratio stream / body (goal: the body read linear,
# a fraction of a second at 4 MB).
# usage: bench/nwx/run_stax_token.sh [MB] [build-dir]   (default 4, build/release)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
mb=${1:-4}
build=${2:-$here/../../build/release}
"$build/bench/bench_nwx_stax_token_time" "$mb" | while read -r kind _ body _ stream; do
  echo "$mb MB $kind: request body $body s, program stream $stream s, stream/body $(echo "scale=1; $stream / $body" | bc)"
done
