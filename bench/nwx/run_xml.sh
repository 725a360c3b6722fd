#!/usr/bin/env bash
# Parse and write of a 100 MB XML document with the XML library beside
# `xmllint --noout` (parse) and `xmllint --output /dev/null` (parse and write);
# prints wall times and the ratios ours / xmllint (goal: within 1.3).
# usage: bench/nwx/run_xml.sh [build-dir]   (default build/release; a RelWithDebInfo build)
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
             f'<a:value n="{r.randint(0, 99999)}">{r.choice(words)} {r.choice(words)}</a:value><!-- c{i} --></item>\n')
        f.write(s); size += len(s.encode()); i += 1
    f.write('</a:root>\n')
PY
wall() { local s e; s=$(date +%s.%N); "$@" >/dev/null; e=$(date +%s.%N); echo "$e - $s" | bc; }
read -r _ ours_parse _ ours_write < <("$build/bench/bench_nwx_xml_time" "$work/doc.xml")
lint_parse=$(wall xmllint --noout "$work/doc.xml")
lint_all=$(wall xmllint --output /dev/null "$work/doc.xml")
ours_all=$(echo "$ours_parse + $ours_write" | bc)
echo "parse 100 MB: ours $ours_parse s, xmllint --noout $lint_parse s, ours/xmllint $(echo "scale=2; $ours_parse / $lint_parse" | bc)"
echo "parse+write 100 MB: ours $ours_all s, xmllint --output /dev/null $lint_all s, ours/xmllint $(echo "scale=2; $ours_all / $lint_all" | bc)"
