#!/usr/bin/env python3
"""Reference model of the padded position conversions between characters and
bytes of a UTF-8 text: positions past the end count one blank (one byte, one
character) each; a byte offset inside a character counts that character.

Usage: mbpadding_ref.py COUNT SEED OUTFILE
Writes COUNT lines "<kind> <hex text> <position> <result>", kind being
"byte" (character position -> byte offset) or "char" (byte offset ->
character position); the empty text is written as "-".
"""
import random
import sys

# One-, two-, three- and four-byte characters.
ALPHABET = ["a", "Z", "7", " ", "é", "ß", "ж", "€", "中", "あ", "😀", "𝄞"]


def byte_index_padding(text, char_pos):
    if char_pos <= len(text):
        return len(text[:char_pos].encode("utf-8"))
    return len(text.encode("utf-8")) + char_pos - len(text)


def char_index_padding(text, byte_pos):
    data = text.encode("utf-8")
    if byte_pos > len(data):
        return len(text) + byte_pos - len(data)
    starts, offset = [], 0
    for ch in text:
        starts.append(offset)
        offset += len(ch.encode("utf-8"))
    return sum(1 for s in starts if s < byte_pos)


def main():
    count, seed, out = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    rnd = random.Random(seed)
    with open(out, "w") as f:
        for _ in range(count):
            text = "".join(rnd.choice(ALPHABET) for _ in range(rnd.randint(0, 12)))
            hex_text = text.encode("utf-8").hex() or "-"
            chars, size = len(text), len(text.encode("utf-8"))
            position = rnd.randint(0, chars + 6)
            f.write("byte %s %d %d\n" % (hex_text, position, byte_index_padding(text, position)))
            position = rnd.randint(0, size + 6)
            f.write("char %s %d %d\n" % (hex_text, position, char_index_padding(text, position)))


if __name__ == "__main__":
    main()
