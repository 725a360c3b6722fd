#!/usr/bin/env bash
# xml.StaxReader stepped from a program (bench/nwx/staxreader_loop.qasm: hasNext,
# getLocalName and next for every event) over a generated 50 MB document, beside
# `xmllint --stream --noout`; prints the best of three times of each and the ratio
# ours / xmllint.
# usage: bench/nwx/run_staxreader.sh [build-dir]   (default build/release; a RelWithDebInfo build
#        with the targets qbxnwx xmlbinding qbxasm qbxrun)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../../build/release}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 - "$work/doc.xml" <<'PY'
import random, sys
r = random.Random(20261215)
words = ["alpha", "beta &amp; gamma", "caf\u00e9", "&lt;tag&gt;", "\u20ac 100", "plain text here"]
with open(sys.argv[1], "w", encoding="utf-8") as f:
    f.write('<?xml version="1.0" encoding="UTF-8"?>\n<a:root xmlns:a="urn:a" xmlns="urn:d">\n')
    size, i = 0, 0
    while size < 50 * 1024 * 1024:
        s = (f'<item id="i{i}" a:k="{r.choice(words)}"><name>{r.choice(words)}</name>'
             f'<a:value n="{r.randint(0, 99999)}">{r.choice(words)} {r.choice(words)}</a:value><empty/></item>\n')
        f.write(s); size += len(s.encode()); i += 1
    f.write('</a:root>\n')
PY
"$build/qbxdir/bin/qbxasm" -o "$work/staxreader_loop.42m" "$here/staxreader_loop.qasm"
mb=$(echo "scale=3; $(stat -c %s "$work/doc.xml") / 1048576" | bc)
cd "$work"
# Best of three runs each (the machine is shared).
best() { printf '%s\n' "$@" | sort -g | head -1; }
ours_runs=() lint_runs=()
for _ in 1 2 3; do
  s=$(date +%s.%N)
  read -r events bytes < <(QBXDIR="$build/qbxdir" \
    "$build/qbxdir/bin/qbxrun" staxreader_loop.42m)
  e=$(date +%s.%N)
  ours_runs+=("$(echo "$e - $s" | bc)")
  s=$(date +%s.%N); xmllint --stream --noout doc.xml; e=$(date +%s.%N)
  lint_runs+=("$(echo "$e - $s" | bc)")
done
ours=$(best "${ours_runs[@]}")
lint=$(best "${lint_runs[@]}")
echo "xml.StaxReader loop over $mb MB: $ours s, $events events ($(echo "$events / $ours" | bc) events/s," \
  "$(echo "scale=1; $mb / $ours" | bc) MB/s; $bytes bytes read)"
echo "xmllint --stream --noout: $lint s ($(echo "scale=1; $mb / $lint" | bc) MB/s);" \
  "ours/xmllint $(echo "scale=2; $ours / $lint" | bc)"
