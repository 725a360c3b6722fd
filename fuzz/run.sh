#!/usr/bin/env bash
# Builds the fuzz targets (part of the clang sanitizer build, build/sanitize)
# and runs each for a few seconds.
# Usage: fuzz/run.sh [seconds]          build, then run every target
#        fuzz/run.sh --build-only       build only
#        fuzz/run.sh --run-only [secs]  run the targets of an earlier build
# (skipped with a note when clang is missing). The targets run side by side,
# as many at a time as there are processors; each report is printed whole,
# in the order of the targets, once all have ended.
set -euo pipefail
cd "$(dirname "$0")/.."
build=1
run=1
case "${1:-}" in
  --build-only) run=0; shift ;;
  --run-only) build=0; shift ;;
esac
secs=${1:-5}
# A fixed seed makes a run repeatable: a slower machine runs a prefix of the
# same input sequence a faster one ran. FUZZ_SEED overrides it for longer hunts.
seed=${FUZZ_SEED:-1}
if ! command -v clang++ >/dev/null; then
  echo "fuzz: clang++ not found, skipped"
  exit 0
fi
dir=build/sanitize/fuzz
qbxasm=build/sanitize/qbxdir/bin/qbxasm
slots=$(nproc)
targets=()

# Starts one target in the background (at most $slots at a time); its log
# holds the whole report.
fuzz() {
  local leaks=$1 target=$2
  shift 2
  while (($(jobs -rp | wc -l) >= slots)); do wait -n || true; done
  rm -f "$dir/$target.status"
  (
    rc=0
    ASAN_OPTIONS=detect_leaks=$leaks $dir/$target -seed="$seed" -artifact_prefix=$dir/ \
      -max_total_time="$secs" "$@" >"$dir/$target.log" 2>&1 || rc=$?
    echo $rc >"$dir/$target.status"
  ) &
  targets+=("$target")
}

# Waits for every target; on a finding prints the whole report and fails.
fuzz_results() {
  local target failed=0
  wait
  for target in "${targets[@]}"; do
    local log=$dir/$target.log
    if [ "$(cat "$dir/$target.status" 2>/dev/null)" = 0 ]; then
      echo "$target: $(tail -n 1 "$log")"
    else
      tail -n 80 "$log"
      echo "$target: finding above (seed $seed)"
      failed=1
    fi
  done
  return $failed
}
if ((build)); then
  bash scripts/configure.sh sanitize >/dev/null
  cmake --build build/sanitize -j "$(nproc)" --target qbx_fuzz
fi
((run)) || exit 0
corpus=$dir/corpus-pcode
mkdir -p $corpus
for s in fuzz/seeds/*.qasm; do
  $qbxasm -o $corpus/$(basename "$s" .qasm).42m "$s"
done
fuzz 1 fuzz_pcode -max_len=4096 $corpus
fuzz 0 fuzz_reader -max_len=4096 $corpus
xml=$dir/corpus-xml
mkdir -p $xml
cp fuzz/seeds/xml/*.xml $xml/
fuzz 1 fuzz_xml -max_len=4096 -close_fd_mask=2 $xml
mkdir -p $dir/corpus-nwxxml
cp fuzz/seeds/nwxxml/* $dir/corpus-nwxxml/
fuzz 1 fuzz_nwxxml -max_len=8192 $dir/corpus-nwxxml
mkdir -p $dir/corpus-nwxc14n
cp fuzz/seeds/nwxxml/* $dir/corpus-nwxc14n/
fuzz 1 fuzz_nwxc14n -max_len=8192 $dir/corpus-nwxc14n
mkdir -p $dir/corpus-nwxxmlsig
cp fuzz/seeds/nwxxmlsig/* $dir/corpus-nwxxmlsig/
fuzz 1 fuzz_nwxxmlsig -max_len=8192 $dir/corpus-nwxxmlsig
mkdir -p $dir/corpus-nwxsecuritytext
cp fuzz/seeds/nwxsecuritytext/* $dir/corpus-nwxsecuritytext/
fuzz 1 fuzz_nwxsecuritytext -max_len=4096 $dir/corpus-nwxsecuritytext
mkdir -p $dir/corpus-nwxurl
cp fuzz/seeds/nwxurl/* $dir/corpus-nwxurl/
fuzz 1 fuzz_nwxurl -max_len=2048 $dir/corpus-nwxurl
mkdir -p $dir/corpus-ntlm
cp fuzz/seeds/ntlm/* $dir/corpus-ntlm/
fuzz 1 fuzz_ntlm -max_len=4096 $dir/corpus-ntlm
mkdir -p $dir/corpus-nwxjsoncodec
cp fuzz/seeds/nwxjsoncodec/* $dir/corpus-nwxjsoncodec/
fuzz 1 fuzz_nwxjsoncodec -max_len=4096 $dir/corpus-nwxjsoncodec
mkdir -p $dir/corpus-nwxrest
cp fuzz/seeds/nwxrest/* $dir/corpus-nwxrest/
fuzz 1 fuzz_nwxrest -max_len=2048 $dir/corpus-nwxrest
mkdir -p $dir/corpus-staxdeser
cp fuzz/seeds/staxdeser/* $dir/corpus-staxdeser/
fuzz 1 fuzz_staxdeser -max_len=4096 $dir/corpus-staxdeser
mkdir -p $dir/corpus-domdeser
cp fuzz/seeds/domdeser/* $dir/corpus-domdeser/
fuzz 1 fuzz_domdeser -max_len=4096 $dir/corpus-domdeser
mkdir -p $dir/corpus-nwxrestmultipart
cp fuzz/seeds/nwxrestmultipart/* $dir/corpus-nwxrestmultipart/
fuzz 1 fuzz_nwxrestmultipart -max_len=4096 $dir/corpus-nwxrestmultipart
mkdir -p $dir/corpus-nwxhttp
cp fuzz/seeds/nwxhttp/* $dir/corpus-nwxhttp/
fuzz 1 fuzz_nwxhttp -max_len=8192 $dir/corpus-nwxhttp
mkdir -p $dir/corpus-nwxcookie
cp fuzz/seeds/nwxcookie/* $dir/corpus-nwxcookie/
fuzz 1 fuzz_nwxcookie -max_len=8192 $dir/corpus-nwxcookie
mkdir -p $dir/corpus-soapmsg
cp fuzz/seeds/soapmsg/* $dir/corpus-soapmsg/
fuzz 1 fuzz_soapmsg -max_len=4096 $dir/corpus-soapmsg
mkdir -p $dir/corpus-wsaddressing
cp fuzz/seeds/wsaddressing/* $dir/corpus-wsaddressing/
fuzz 1 fuzz_wsaddressing -max_len=4096 $dir/corpus-wsaddressing
mkdir -p $dir/corpus-apns
cp fuzz/seeds/apns/* $dir/corpus-apns/
fuzz 1 fuzz_apns -max_len=1024 $dir/corpus-apns
mkdir -p $dir/corpus-wsaction
cp fuzz/seeds/wsaction/* $dir/corpus-wsaction/
fuzz 1 fuzz_wsaction -max_len=512 $dir/corpus-wsaction
mkdir -p $dir/corpus-wsrestlookup
cp fuzz/seeds/wsrestlookup/* $dir/corpus-wsrestlookup/
fuzz 1 fuzz_wsrestlookup -max_len=512 $dir/corpus-wsrestlookup
mkdir -p $dir/corpus-soapengine
cp fuzz/seeds/soapengine/* $dir/corpus-soapengine/
fuzz 1 fuzz_soapengine -max_len=4096 $dir/corpus-soapengine
mkdir -p $dir/corpus-xmlhead
cp fuzz/seeds/xmlhead/* $dir/corpus-xmlhead/
fuzz 1 fuzz_xmlhead -max_len=4096 $dir/corpus-xmlhead
mkdir -p $dir/corpus-vxmsoap
cp fuzz/seeds/vxmsoap/* $dir/corpus-vxmsoap/
fuzz 1 fuzz_vxmsoap -max_len=4096 $dir/corpus-vxmsoap
# Code mutation: seeds are the example programs beside the fuzz seeds (short runs).
codecorpus=$dir/corpus-code
mkdir -p $codecorpus
for s in fuzz/seeds/*.qasm examples/*.qasm; do
  # The com examples serve and call HTTP on 127.0.0.1: a run would wait on the
  # network (restservice until three requests came), not compute.
  grep -q '^  extension com$' "$s" && continue
  $qbxasm -o $codecorpus/$(basename "$s" .qasm).42m "$s"
done
fuzz 0 fuzz_code -max_len=8192 $codecorpus
mkdir -p $dir/corpus-json
cp fuzz/seeds/json/* $dir/corpus-json/
fuzz 1 fuzz_json -max_len=4096 $dir/corpus-json
mkdir -p $dir/corpus-sql
cp fuzz/seeds/sql/* $dir/corpus-sql/
fuzz 1 fuzz_sql -max_len=2048 $dir/corpus-sql
mkdir -p $dir/corpus-sqtguard
cp fuzz/seeds/sqtguard/* $dir/corpus-sqtguard/
fuzz 1 fuzz_sqtguard -max_len=2048 $dir/corpus-sqtguard
mkdir -p $dir/corpus-regex
cp fuzz/seeds/regex/* $dir/corpus-regex/
fuzz 1 fuzz_regex -max_len=1024 $dir/corpus-regex
mkdir -p $dir/corpus-uievent
cp fuzz/seeds/uievent/* $dir/corpus-uievent/
fuzz 1 fuzz_uievent -max_len=2048 $dir/corpus-uievent
mkdir -p $dir/corpus-load
cp fuzz/seeds/load/* $dir/corpus-load/
fuzz 1 fuzz_load -max_len=4096 $dir/corpus-load
mkdir -p $dir/corpus-termcap
cp fuzz/seeds/termcap/* $dir/corpus-termcap/
fuzz 1 fuzz_termcap -max_len=4096 $dir/corpus-termcap
mkdir -p $dir/corpus-guilog
cp fuzz/seeds/guilog/* $dir/corpus-guilog/
fuzz 1 fuzz_guilog -max_len=4096 $dir/corpus-guilog
mkdir -p $dir/corpus-frames
cp fuzz/seeds/frames/* $dir/corpus-frames/
fuzz 1 fuzz_frames -max_len=4096 $dir/corpus-frames
mkdir -p $dir/corpus-query
cp fuzz/seeds/query/* $dir/corpus-query/
fuzz 1 fuzz_query -max_len=512 $dir/corpus-query
# Whole programs run in the fuzzer's process, once per input: the debugger
# reading command scripts, a DIALOG block reading front-end events. What the
# programs print goes nowhere (-close_fd_mask=3: the fuzzer and the sanitizers
# report on their own copy of standard error); a run blocked for a minute is
# a finding (-timeout).
mkdir -p $dir/corpus-qdb
cp fuzz/seeds/qdb/* $dir/corpus-qdb/
FUZZ_PROGRAM=$corpus/program.42m fuzz 0 fuzz_qdb -max_len=1024 -close_fd_mask=3 -timeout=60 $dir/corpus-qdb
mkdir -p $dir/corpus-dlgevent
cp fuzz/seeds/dlgevent/* $dir/corpus-dlgevent/
$qbxasm -o $dir/dialog.42m tests/vm/e2e/dialog.qasm
FUZZ_PROGRAM=$dir/dialog.42m FUZZ_RESOURCEPATH=$PWD/tests/vm/e2e/forms \
  fuzz 0 fuzz_dlgevent -max_len=4096 -close_fd_mask=3 -timeout=60 $dir/corpus-dlgevent
fuzz_results
