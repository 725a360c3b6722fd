#!/usr/bin/env python3
"""Writes the Blowfish initial state (P-array, then the four S-boxes): the
hexadecimal digits of the fractional part of pi, 8 digits per 32-bit word.
usage: tools/gen/blowfish_init.py > nwx/src/impl/Qbx_BlowfishInit.inc"""

WORDS = 18 + 4 * 256


def arctan_inv(x, one):
    """one * arctan(1/x) by its series."""
    total = term = one // x
    x2, n, sign = x * x, 3, -1
    while term:
        term //= x2
        total += sign * (term // n)
        n += 2
        sign = -sign
    return total


def pi_fraction_hex(digits):
    guard = 10
    one = 1 << (4 * (digits + guard))
    pi = 4 * (4 * arctan_inv(5, one) - arctan_inv(239, one))  # Machin
    frac = pi - 3 * one
    return frac >> (4 * guard)


value = pi_fraction_hex(WORDS * 8)
text = format(value, "0{}x".format(WORDS * 8))
words = [text[i:i + 8] for i in range(0, len(text), 8)]
assert words[0] == "243f6a88" and words[17] == "8979fb1b"  # first and last P-array words
print("// Blowfish initial state: P-array (18 words) then S-boxes (4 x 256 words),")
print("// the hexadecimal digits of pi's fractional part. Written by tools/gen/blowfish_init.py.")
for i in range(0, WORDS, 6):
    print("    " + " ".join("0x{}u,".format(w) for w in words[i:i + 6]))
