#!/usr/bin/env bash
# Enveloped RSA-SHA256 signing and verifying of a 1 MB document beside the
# xmlsec1 command, same keys and the same algorithms (exclusive C14N,
# SHA-256), timed by hyperfine (installed from Debian when missing); prints
# the mean times and the ratios ours / xmlsec1 (goal: within 1.2).
# usage: bench/nwx/run_xmlsig.sh [build-dir]   (default build/release; a RelWithDebInfo build)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build/release}
tool="$build/bench/bench_nwx_xmlsig_time"
command -v hyperfine >/dev/null || { apt-get install -y hyperfine >/dev/null 2>&1 || { apt-get update >/dev/null && apt-get install -y hyperfine >/dev/null; }; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/key.pem" -out "$work/key.crt" -subj /CN=bench -days 2 2>/dev/null
openssl pkey -in "$work/key.pem" -pubout -out "$work/key.pub"
python3 - "$work" <<'PY'
import random, sys
r = random.Random(20261215)
words = ["alpha", "beta &amp; gamma", "caf\u00e9", "&lt;tag&gt;", "plain text here"]
items, size, i = [], 0, 0
while size < 1024 * 1024:
    s = f'<item id="i{i}" k="{r.choice(words)}"><name>{r.choice(words)}</name><v n="{r.randint(0, 99999)}">{r.choice(words)}</v></item>\n'
    items.append(s); size += len(s.encode()); i += 1
body = "".join(items)
sig = ('<Signature xmlns="http://www.w3.org/2000/09/xmldsig#"><SignedInfo>'
       '<CanonicalizationMethod Algorithm="http://www.w3.org/2001/10/xml-exc-c14n#"/>'
       '<SignatureMethod Algorithm="http://www.w3.org/2001/04/xmldsig-more#rsa-sha256"/>'
       '<Reference URI=""><Transforms><Transform Algorithm="http://www.w3.org/2000/09/xmldsig#enveloped-signature"/>'
       '</Transforms><DigestMethod Algorithm="http://www.w3.org/2001/04/xmlenc#sha256"/><DigestValue/></Reference>'
       '</SignedInfo><SignatureValue/></Signature>')
with open(sys.argv[1] + "/doc.xml", "w", encoding="utf-8") as f:
    f.write('<?xml version="1.0" encoding="UTF-8"?>\n<root xmlns="urn:d">\n' + body + '</root>\n')
with open(sys.argv[1] + "/tmpl.xml", "w", encoding="utf-8") as f:
    f.write('<?xml version="1.0" encoding="UTF-8"?>\n<root xmlns="urn:d">\n' + body + sig + '</root>\n')
PY
xmlsec1 --sign --privkey-pem "$work/key.pem" --output "$work/signed.xml" "$work/tmpl.xml"
"$tool" verify "$work/key.pub" "$work/signed.xml"
"$tool" sign "$work/key.pem" "$work/doc.xml" "$work/ours.xml"
xmlsec1 --verify --pubkey-pem "$work/key.pub" "$work/ours.xml" 2>/dev/null
mean() { python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["results"][0]["mean"])' "$1"; }
hyperfine -N -w 3 -r 20 --export-json "$work/a.json" \
  "xmlsec1 --sign --privkey-pem $work/key.pem --output $work/x.xml $work/tmpl.xml" >/dev/null
hyperfine -N -w 3 -r 20 --export-json "$work/b.json" "$tool sign $work/key.pem $work/doc.xml $work/y.xml" >/dev/null
hyperfine -N -w 3 -r 20 --export-json "$work/c.json" \
  "xmlsec1 --verify --pubkey-pem $work/key.pub $work/signed.xml" >/dev/null
hyperfine -N -w 3 -r 20 --export-json "$work/d.json" "$tool verify $work/key.pub $work/signed.xml" >/dev/null
python3 - "$(mean "$work/a.json")" "$(mean "$work/b.json")" "$(mean "$work/c.json")" "$(mean "$work/d.json")" <<'PY'
import sys
xs, os_, xv, ov = map(float, sys.argv[1:])
print(f"sign 1 MB:   ours {os_*1000:.1f} ms, xmlsec1 {xs*1000:.1f} ms, ours/xmlsec1 {os_/xs:.2f}")
print(f"verify 1 MB: ours {ov*1000:.1f} ms, xmlsec1 {xv*1000:.1f} ms, ours/xmlsec1 {ov/xv:.2f}")
PY
