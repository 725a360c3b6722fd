#!/usr/bin/env bash
# Canonicalisation of a 50 MB document in the three modes (with comments)
# beside `xmllint --c14n`, `--exc-c14n` and `--c14n11`, both parsing the same
# file and writing to /dev/null; prints wall times and the ratios
# ours / xmllint (goal: within 1.2), and the canonicalisation step alone beside
# libxml2's on the same tree in the same process.
# usage: bench/nwx/run_c14n.sh [build-dir]   (default build/release; a RelWithDebInfo build)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build/release}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 - "$work/doc.xml" <<'PY'
import random, sys
r = random.Random(20261215)
words = ["alpha", "beta &amp; gamma", "caf\u00e9", "&lt;tag&gt;", "\u20ac 100", "plain text here", "tab\t&#13;cr"]
with open(sys.argv[1], "w", encoding="utf-8") as f:
    f.write('<?xml version="1.0" encoding="UTF-8"?>\n<a:root xmlns:a="urn:a" xmlns="urn:d" xmlns:u="urn:u">\n')
    size, i = 0, 0
    while size < 50 * 1024 * 1024:
        s = (f'<item id="i{i}" a:k="{r.choice(words)}" z="1" b="2"><name xml:lang="en">{r.choice(words)}</name>'
             f'<a:value n="{r.randint(0, 99999)}" xmlns:b="urn:b" b:x="y">{r.choice(words)}</a:value><!-- c{i} --></item>\n')
        f.write(s); size += len(s.encode()); i += 1
    f.write('</a:root>\n')
PY
wall() { local s e; s=$(date +%s.%N); "$@" >/dev/null; e=$(date +%s.%N); echo "$e - $s" | bc; }
for mode in c14n exc-c14n c14n11; do
  read -r _ parse _ c14n _ ref < <("$build/bench/bench_nwx_c14n_time" "$work/doc.xml" "$mode")
  ours=$(echo "$parse + $c14n" | bc)
  lint=$(wall xmllint --huge "--$mode" "$work/doc.xml")
  echo "$mode 50 MB: ours $ours s (parse $parse, c14n $c14n), xmllint --$mode $lint s," \
       "ours/xmllint $(echo "scale=2; $ours / $lint" | bc);" \
       "canonicalisation alone: ours $c14n s, libxml2 $ref s, ratio $(echo "scale=2; $c14n / $ref" | bc)"
done
