"""Programs whose output could follow a hash table's slot order, each run
twice by qbxrun: the two runs must print the same, since every process
hashes under a key of its own. Rows: a dictionary's keys after a removal,
the imports the linker lists for two modules, and util.JSON.parse of a body
of 32,768 member names into a DICTIONARY, once with random names and once
with names that share one value of an unkeyed byte-sum hash (each run under
a CPU bound: names of one probe path make the parse quadratic).

Usage: hash_order_e2e.py QBXASM QBXRUN E2E_SOURCE_DIR WORK
"""
import os
import random
import resource
import subprocess
import sys

CPU_SECONDS = 5  # the parse takes well under a second


def colliding_names():
    pieces = ["ax", "bo", "cf", "eT", "fK", "gB", "h9", "i0"]
    names = []
    for n in range(8 ** 5):
        names.append("".join(pieces[(n // 8 ** i) % 8] for i in range(5)))
    return names


def byte_sum(text):
    h = 0
    for c in text.encode():
        h = (c + 9 * h) & 0xFFFFFFFF
    return h


def random_names(count):
    rng = random.Random(149)
    alphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
    names, seen = [], set()
    while len(names) < count:
        t = "".join(rng.choice(alphabet) for _ in range(10))
        if t not in seen:
            seen.add(t)
            names.append(t)
    return names


def bounded():
    resource.setrlimit(resource.RLIMIT_CPU, (CPU_SECONDS, CPU_SECONDS))


def run(qbxrun, work, args):
    p = subprocess.run([qbxrun] + args, cwd=work, capture_output=True, text=True, preexec_fn=bounded)
    return p.returncode, p.stdout, p.stderr


def main():
    qbxasm, qbxrun, source, work = (os.path.abspath(a) for a in sys.argv[1:5])
    os.makedirs(work, exist_ok=True)
    for name in ("arrdict", "jsonflood"):
        subprocess.run([qbxasm, "-o", os.path.join(work, name + ".42m"), os.path.join(source, name + ".qasm")],
                       check=True)
    colliding = colliding_names()
    assert len(set(colliding)) == 32768 and len({byte_sum(t) for t in colliding}) == 1
    bodies = {"random": random_names(32768), "colliding": colliding}
    for shape, names in bodies.items():
        with open(os.path.join(work, shape + ".json"), "w") as f:
            f.write("{" + ",".join('"%s":%d' % (t, i + 1) for i, t in enumerate(names)) + "}\n")

    rows = [
        ("dictionary keys", ["arrdict.42m"], None),
        ("imports of two modules", ["-l", "--print-imports", "arrdict.42m", "jsonflood.42m"], None),
    ]
    for shape, names in bodies.items():
        rows.append(("JSON body of %s names" % shape, ["jsonflood.42m", shape + ".json"],
                     "%11d|%s|%s\n" % (len(names), names[0], names[-1])))
    failures = 0
    for title, args, expected in rows:
        first, second = run(qbxrun, work, args), run(qbxrun, work, args)
        problems = []
        if first[0] != 0:
            problems.append("status %d (a negative status is the signal that ended it, as the CPU bound does)" % first[0])
        if first != second:
            problems.append("the two runs differ:\n%r\n%r" % (first, second))
        if expected is not None and first[1] != expected:
            problems.append("printed %r, expected %r" % (first[1], expected))
        for p in problems:
            print("%s: %s" % (title, p))
            failures += 1
        if not problems:
            print("%s: same output twice" % title)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
