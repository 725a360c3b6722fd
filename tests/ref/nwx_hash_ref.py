#!/usr/bin/env python3
"""Reference model of the web-services library's streamed key hash.

For each input line "<hex key> <signed|unsigned|nocase> <size>" prints
"<h> <s> <p0> <p1> <p2> <p3> <p4>": the first position h, the step s and the
five slot positions (h + i*s) mod size, all in unsigned 32-bit arithmetic.
"""
import sys

M = 0xFFFFFFFF


def byte_value(b, mode):
    if mode == "nocase" and 0x41 <= b <= 0x5A:
        b += 0x20
    if mode in ("signed", "nocase") and b >= 0x80:
        return (b - 256) & M
    return b


def streamed(key, mode):
    h = 0
    s = 0
    for b in key:
        c = byte_value(b, mode)
        h = (38 * h + (h >> 24) + c) & M
        s = ((s << 5) | c) & M
    return h, s


for line in sys.stdin:
    parts = line.split()
    if not parts:
        continue
    hexkey, mode, size = (parts + [""])[:3] if len(parts) == 3 else ("", parts[0], parts[1])
    key = bytes.fromhex(hexkey)
    h, s = streamed(key, mode)
    size = int(size)
    pos = [((h + i * s) & M) % size for i in range(5)]
    print(h, s, *pos)
