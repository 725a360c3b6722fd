#!/usr/bin/env python3
"""Reference for the JSON engine: Python's json module (stdlib only).

gen N SEED FILE   writes N generated JSON documents, one per line: nesting,
                  every escape, numbers at the edges of FLOAT and DECIMAL,
                  Unicode (raw UTF-8 and surrogate-pair escapes), duplicate
                  member names and irregular white space.
check IN OUT      IN holds the documents, OUT the engine's compact text of
                  each; both are read with json.loads and must give the same
                  values (numbers compared as 64-bit floats; a number too
                  large for a float is written as null by the engine).
                  Prints each difference; exit status 1 when there is one.
"""
import json
import math
import random
import sys

EDGE_NUMBERS = [
    "0", "-0", "-0.0", "1", "-1", "0.5", "2.50", "1e0", "1E+2", "1e-2", "-1.5E-7",
    "1.7976931348623157e308", "-1.7976931348623157e308", "2.2250738585072014e-308",
    "5e-324", "4.9e-324", "1e-400", "1e400", "-1e400", "9007199254740993",
    "18446744073709551616", "99999999999999999999999999999999", "-99999999999999999999999999999999",
    "0.00000000000000000000000000000001", "3.141592653589793238462643383279",
    "2147483647", "-2147483648", "9223372036854775807", "-9223372036854775808",
    "0.1", "0.2", "0.30000000000000004", "123456789012345678901234567890.123456789",
    "1.000000000000000000001", "100", "1e21", "1e-7", "123e-20",
]

ESCAPES = ['\\"', "\\\\", "\\/", "\\b", "\\f", "\\n", "\\r", "\\t", "\\u0001", "\\u001f", "\\u00e9",
           "\\u20ac", "\\ud83d\\ude00", "\\uD834\\uDD1E", "\\uFFFF", "\\u0041"]
ALPHABET = ["a", "b", "Z", " ", "é", "ß", "中", "文", "😀", "𝄞", "\u00a0", "\u2028", "~", "'", "0"]


def rand_string(r):
    parts = ['"']
    for _ in range(r.randint(0, 12)):
        if r.random() < 0.3:
            parts.append(r.choice(ESCAPES))
        else:
            parts.append(r.choice(ALPHABET))
    parts.append('"')
    return "".join(parts)


def rand_number(r):
    if r.random() < 0.5:
        return r.choice(EDGE_NUMBERS)
    x = r.uniform(-1e6, 1e6) * 10 ** r.randint(-30, 30)
    return repr(x) if r.random() < 0.5 else str(r.randint(-10**18, 10**18))


def ws(r):
    return r.choice(["", "", "", " ", "\n", "\t ", "\r\n  "])


def rand_value(r, depth):
    k = r.random()
    if depth > 6 or k < 0.45:
        c = r.random()
        if c < 0.4:
            return rand_number(r)
        if c < 0.8:
            return rand_string(r)
        return r.choice(["true", "false", "null"])
    if k < 0.7:
        items = [ws(r) + rand_value(r, depth + 1) + ws(r) for _ in range(r.randint(0, 5))]
        return "[" + ",".join(items) + "]"
    names = [rand_string(r) for _ in range(r.randint(0, 5))]
    if names and r.random() < 0.2:
        names.append(names[0])  # a duplicate: first position, last value
    members = [ws(r) + n + ws(r) + ":" + ws(r) + rand_value(r, depth + 1) + ws(r) for n in names]
    return "{" + ",".join(members) + "}"


def generate(n, seed, path):
    r = random.Random(seed)
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        for i in range(n):
            if i % 50 == 0:
                d = r.randint(100, 500)
                doc = "[" * d + rand_value(r, 7) + "]" * d
            else:
                doc = "[" + rand_value(r, 0) + "]"
            doc = doc.replace("\n", " ") if "\n" in doc else doc
            json.loads(doc)  # every generated document is valid JSON
            f.write(doc + "\n")


def normal(v):
    if isinstance(v, bool) or v is None:
        return v
    if isinstance(v, (int, float)):
        try:
            x = float(v)
        except OverflowError:
            return None
        return None if math.isinf(x) or math.isnan(x) else x
    if isinstance(v, str):
        return v
    if isinstance(v, list):
        return [normal(x) for x in v]
    return [(k, normal(x)) for k, x in v.items()]


def check(inp, out):
    bad = 0
    with open(inp, encoding="utf-8", newline="\n") as a, open(out, encoding="utf-8", newline="\n") as b:
        for no, (doc, ours) in enumerate(zip(a, b), 1):
            want = normal(json.loads(doc))
            try:
                got = normal(json.loads(ours))
            except ValueError as e:
                print(f"line {no}: engine wrote invalid JSON ({e}): {ours[:200]!r}")
                bad += 1
                continue
            if want != got:
                print(f"line {no}: {doc[:200]!r} gave {ours[:200]!r}")
                bad += 1
    return 1 if bad else 0


if __name__ == "__main__":
    sys.setrecursionlimit(10000)
    if sys.argv[1] == "gen":
        generate(int(sys.argv[2]), int(sys.argv[3]), sys.argv[4])
    else:
        sys.exit(check(sys.argv[2], sys.argv[3]))
