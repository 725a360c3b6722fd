#!/usr/bin/env python3
# Reference day numbers of the DATE calendar: date.toordinal() - 693595 makes
# 31 December 1899 day 0. Writes "year month day number weekday" (weekday
# 0 = Sunday) for January 1, February 28, March 1 and December 31 of every
# seventh year, every century year and the first and last years of the range.
import datetime
import sys


def main(path):
    with open(path, "w") as out:
        for y in range(1, 10000):
            if not (y % 7 == 0 or y % 100 == 0 or y <= 30 or y >= 9970):
                continue
            for m, d in [(1, 1), (2, 28), (3, 1), (12, 31)]:
                dt = datetime.date(y, m, d)
                out.write(f"{y} {m} {d} {dt.toordinal() - 693595} {dt.isoweekday() % 7}\n")


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "ordinals.txt")
