#!/usr/bin/env python3
"""Reference model of CSV/TSV fields: Python's csv module.

  csv_ref.py gen <seed> <delimiter> <file>   writes generated records with csv.writer
                                              and prints them in the record format
  csv_ref.py read <delimiter> <file>         prints the records csv.reader finds

Record format on standard output: fields joined by \\x1f, records ended by \\x1e.
The delimiter is "," or "tab".
"""
import csv
import random
import sys

ALPHABET = ['a', 'b', 'Z', '7', ' ', '"', ',', '\t', '\n', '|', "'", '\u00e9', ';']


def delim(name):
    return '\t' if name == 'tab' else name


def dump(rows):
    sys.stdout.write(''.join('\x1f'.join(r) + '\x1e' for r in rows))


def gen(seed, d, path):
    rnd = random.Random(int(seed))
    rows = []
    for _ in range(300):
        n = rnd.randint(1, 6)
        row = []
        for _ in range(n):
            k = rnd.choice([0, 1, 3, 8])
            row.append(''.join(rnd.choice(ALPHABET) for _ in range(k)))
        rows.append(row)
    with open(path, 'w', newline='', encoding='utf-8') as f:
        csv.writer(f, delimiter=d).writerows(rows)
    dump(rows)


def read(d, path):
    with open(path, newline='', encoding='utf-8') as f:
        dump(list(csv.reader(f, delimiter=d)))


if __name__ == '__main__':
    if sys.argv[1] == 'gen':
        gen(sys.argv[2], delim(sys.argv[3]), sys.argv[4])
    else:
        read(delim(sys.argv[2]), sys.argv[3])
