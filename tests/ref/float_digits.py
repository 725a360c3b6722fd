#!/usr/bin/env python3
"""Shortest round-trip digits of doubles, for the float display checks (stdlib only).

Reads one hexadecimal float (C "%a" form) per line from argv[1]; writes for
each "<repr digits> <exponent> <%.17g digits> <exponent>", where a digit
string d with exponent e means 0.d * 10**e (zero is "0 0").
"""
import sys
from decimal import Decimal


def digits(text):
    sign, ds, exp = Decimal(text).as_tuple()
    s = "".join(map(str, ds)).lstrip("0")
    lead_zeros = len(ds) - len("".join(map(str, ds)).lstrip("0"))
    if not s:
        return "0", 0
    n = len(ds) - lead_zeros
    e = n + exp
    return s.rstrip("0"), e


def main():
    out = []
    with open(sys.argv[1]) as fh:
        for line in fh:
            line = line.strip()
            if not line:
                continue
            v = float.fromhex(line)
            r, re_ = digits(repr(v))
            g, ge = digits("%.17g" % v)
            out.append("%s %d %s %d" % (r, re_, g, ge))
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
