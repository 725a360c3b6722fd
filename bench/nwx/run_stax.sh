#!/usr/bin/env bash
# StAX read and DOM conversion of a 100 MB XML document with the XML library
# beside `xmllint --stream --noout`; prints events/s, MB/s and the ratios
# ours / xmllint (goal: within 1.5).
# usage: bench/nwx/run_stax.sh [build-dir]   (default build/release; a RelWithDebInfo build)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build/release}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 - "$work/doc.xml" <<'PY'
import random, sys
r = random.Random(20261215)
words = ["alpha", "beta &amp; gamma", "caf\u00e9", "&lt;tag&gt;", "\u20ac 100", "plain text here"]
with open(sys.argv[1], "w", encoding="utf-8") as f:
    f.write('<?xml version="1.0" encoding="UTF-8"?>\n<a:root xmlns:a="urn:a" xmlns="urn:d">\n')
    size, i = 0, 0
    while size < 100 * 1024 * 1024:
        s = (f'<item id="i{i}" a:k="{r.choice(words)}"><name>{r.choice(words)}</name>'
             f'<a:value n="{r.randint(0, 99999)}">{r.choice(words)} {r.choice(words)}</a:value><empty/></item>\n')
        f.write(s); size += len(s.encode()); i += 1
    f.write('</a:root>\n')
PY
mb=$(echo "scale=3; $(stat -c %s "$work/doc.xml") / 1048576" | bc)
read -r _ events _ read _ convert < <("$build/bench/bench_nwx_stax_time" "$work/doc.xml")
s=$(date +%s.%N); xmllint --stream --noout "$work/doc.xml"; e=$(date +%s.%N)
lint=$(echo "$e - $s" | bc)
echo "StAX read $mb MB: ours $read s ($(echo "$events / $read" | bc) events/s, $(echo "scale=1; $mb / $read" | bc) MB/s)"
echo "xmllint --stream --noout: $lint s ($(echo "scale=1; $mb / $lint" | bc) MB/s); ours/xmllint $(echo "scale=2; $read / $lint" | bc)"
echo "DOM conversion: $convert s ($(echo "scale=1; $mb / $convert" | bc) MB/s); ours/xmllint $(echo "scale=2; $convert / $lint" | bc)"
