"""Times a JSON engine's bench program against Python's json module on the
same generated document of about 10 MB (an array of records with every JSON
kind), and prints both times and their ratio for parsing, writing and both.

usage: vs_python.py TOOL WORK SEED WRITE-LABEL [--round-dims] [--count]
  TOOL prints "parse <s> <write-label> <s>" and, with --count, "records <n>"
  for the file WORK/doc.json; --round-dims rounds the records' dims.h to
  three decimals.
"""
import json
import random
import subprocess
import sys
import time


def main(argv):
    flags = {a for a in argv if a.startswith("--")}
    tool, work, seed, label = [a for a in argv if not a.startswith("--")]
    path = work + "/doc.json"
    r = random.Random(int(seed))
    words = ["pear", "fig", "apple", "kiwi", "plum", "é\u00e8", "中文", "tab\there", 'quote"d', "😀"]

    def height(h):
        return round(h, 3) if "--round-dims" in flags else h

    def record(i):
        return {"id": i, "name": r.choice(words) + str(i), "price": round(r.uniform(0, 1000), 2),
                "ratio": r.random(), "qty": r.randint(-100000, 100000), "active": r.random() < 0.5,
                "note": None if r.random() < 0.3 else " ".join(r.choice(words) for _ in range(5)),
                "tags": [r.choice(words) for _ in range(r.randint(0, 4))],
                "dims": {"w": r.randint(1, 500), "h": height(r.uniform(0.1, 99.9)), "unit": "cm"}}

    docs, size, i = [], 0, 0
    while size < 10 * 1024 * 1024:
        d = record(i); docs.append(d); size += len(json.dumps(d, ensure_ascii=False)); i += 1
    text = json.dumps(docs, ensure_ascii=False)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    out = subprocess.run([tool, path], check=True, capture_output=True, text=True).stdout.split()
    qp, qs = float(out[1]), float(out[3])
    if "--count" in flags:
        count = int(out[5])
        assert count == len(docs), (count, len(docs))
    pp = ps = float("inf")
    for _ in range(5):
        t0 = time.perf_counter(); v = json.loads(text); t1 = time.perf_counter()
        json.dumps(v, ensure_ascii=False, separators=(",", ":")); t2 = time.perf_counter()
        pp, ps = min(pp, t1 - t0), min(ps, t2 - t1)
    mb = len(text.encode()) / 1e6
    print("document %.1f MB, %d records" % (mb, len(docs)))
    print("%-10s %9s %9s %12s" % ("step", "qbx s", "python s", "qbx/python"))
    print("%-10s %9.4f %9.4f %12.2f" % ("parse", qp, pp, qp / pp))
    print("%-10s %9.4f %9.4f %12.2f" % (label, qs, ps, qs / ps))
    print("%-10s %9.4f %9.4f %12.2f" % ("both", qp + qs, pp + ps, (qp + qs) / (pp + ps)))


if __name__ == "__main__":
    main(sys.argv[1:])
