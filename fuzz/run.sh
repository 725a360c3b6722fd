#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for a few seconds.
# Usage: fuzz/run.sh [seconds]   (skipped with a note when clang is missing)
set -euo pipefail
cd "$(dirname "$0")/.."
secs=${1:-5}
if ! command -v clang++ >/dev/null; then
  echo "fuzz: clang++ not found, skipped"
  exit 0
fi
dir=build/fuzz
CC=clang CXX=clang++ cmake -S fuzz -B $dir -G Ninja -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build $dir -j "$(nproc)"
corpus=$dir/corpus-pcode
mkdir -p $corpus
for s in fuzz/seeds/*.qasm; do
  $dir/qbxasm/qbxasm -o $corpus/$(basename "$s" .qasm).42m "$s"
done
ASAN_OPTIONS=detect_leaks=1 $dir/fuzz_pcode -artifact_prefix=$dir/ -max_total_time="$secs" -max_len=4096 $corpus 2>&1 | tail -1
ASAN_OPTIONS=detect_leaks=0 $dir/fuzz_reader -artifact_prefix=$dir/ -max_total_time="$secs" -max_len=4096 $corpus 2>&1 | tail -1
xml=$dir/corpus-xml
mkdir -p $xml
cp fuzz/seeds/xml/*.xml $xml/
ASAN_OPTIONS=detect_leaks=1 $dir/fuzz_xml -artifact_prefix=$dir/ -max_total_time="$secs" -max_len=4096 -close_fd_mask=2 $xml 2>&1 | tail -1
# Code mutation: seeds are the example programs beside the fuzz seeds (short runs).
codecorpus=$dir/corpus-code
mkdir -p $codecorpus
for s in fuzz/seeds/*.qasm examples/*.qasm; do
  $dir/qbxasm/qbxasm -o $codecorpus/$(basename "$s" .qasm).42m "$s"
done
ASAN_OPTIONS=detect_leaks=0 $dir/fuzz_code -artifact_prefix=$dir/ -max_total_time="$secs" -max_len=8192 $codecorpus 2>&1 | tail -1
mkdir -p $dir/corpus-json
cp fuzz/seeds/json/* $dir/corpus-json/
ASAN_OPTIONS=detect_leaks=1 $dir/fuzz_json -artifact_prefix=$dir/ -max_total_time="$secs" -max_len=4096 $dir/corpus-json 2>&1 | tail -1
mkdir -p $dir/corpus-sql
cp fuzz/seeds/sql/* $dir/corpus-sql/
ASAN_OPTIONS=detect_leaks=1 $dir/fuzz_sql -artifact_prefix=$dir/ -max_total_time="$secs" -max_len=2048 $dir/corpus-sql 2>&1 | tail -1
