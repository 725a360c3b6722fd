#!/usr/bin/env bash
# xml.Serializer.VariableToStax from a program (bench/nwx/serializer_stax_loop.qasm:
# an array of 10^4 records of 5 INTEGER and 5 STRING members written to a file
# ROUNDS times) beside the in-process StAX serializer on the same array
# (bench_xml_stax_serializer, StaxSerializer_ArrayOfRecord/10000). The program
# is timed with 0 and with ROUNDS rounds, so filling the array and starting the
# runner drop out; prints ms per document of each and the ratio (the cost of
# the class layer, the file output and the interpreter around the call).
# usage: bench/nwx/run_serializer_stax.sh [build-dir] [rounds]   (default build/release, 20;
#        a RelWithDebInfo build with qbx_programs, xmlbinding and bench_xml_stax_serializer)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../../build/release}" && pwd)
rounds=${2:-20}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
for n in 0 "$rounds"; do
  sed "s/@ROUNDS@/$n/" "$here/serializer_stax_loop.qasm" > "loop$n.qasm"
  "$build/qbxdir/bin/qbxasm" -o "loop$n.42m" "loop$n.qasm"
done
best() { printf '%s\n' "$@" | sort -g | head -1; }
timed() {
  local s e
  s=$(date +%s.%N)
  QBXDIR="$build/qbxdir" "$build/qbxdir/bin/qbxrun" "$1" > /dev/null
  e=$(date +%s.%N)
  echo "$e - $s" | bc
}
base=() full=()
for _ in 1 2 3; do
  base+=("$(timed loop0.42m)")
  full+=("$(timed "loop$rounds.42m")")
done
t0=$(best "${base[@]}")
tn=$(best "${full[@]}")
xmllint --noout out.xml
ours=$(echo "scale=2; ($tn - $t0) * 1000 / $rounds" | bc)
inproc=$("$build/bench/bench_xml_stax_serializer" --benchmark_filter='StaxSerializer_ArrayOfRecord/10000$' \
  --benchmark_repetitions=3 --benchmark_report_aggregates_only=true --benchmark_format=csv 2>/dev/null |
  awk -F, '/_median/ {print $4}')
echo "program (VariableToStax to a file, $(stat -c %s out.xml) bytes): $ours ms per document" \
  "(fill and start $t0 s, $rounds rounds $tn s)"
echo "in-process StaxSerializer::serialize into memory: $inproc ms per document (median of 3)"
echo "program / in-process: $(echo "scale=2; $ours / $inproc" | bc)"
