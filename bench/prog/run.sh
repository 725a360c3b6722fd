#!/usr/bin/env bash
# Whole programs of ordinary shape on qbxrun beside the same programs in Python 3
# (Debian's /usr/bin/python3, stdlib sqlite3/str/decimal), Lua 5.4 and, for the
# SQL fetch loop, a C loop over the SQLite C API: a FOREACH over a table
# (sqlfetch), prepared INSERTs (sqlinsert), string methods (strmeth), string
# building (strbuild), a DECIMAL sum with a variable addend (decvar), and call
# loops in a MAIN that also displays (callout, mixcall; callhead displays
# before its loop as well). Every program prints
# its result; the run stops when the peers of a program print different ones.
# mixcall is bench/vm's program and peers, read from there.
#
# usage: bench/prog/run.sh [-c] [build-dir] [program...]   (default build/rel, all)
#   without -c: best of five wall-clock runs at full size, ratios of the whole runs
#               and of the work alone (each interpreter's empty start-up subtracted);
#   with -c:    machine instructions (valgrind --tool=callgrind) of the work alone:
#               the count at a twentieth of the size subtracted from the count at a
#               tenth, which leaves out start-up and imports; steadier on a busy machine.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
mode=time
if [ "${1:-}" = -c ]; then mode=count; shift; fi
build=${1:-$here/../../build/rel}
shift || true
progs=${*:-sqlfetch sqlinsert strmeth strbuild decvar callout callhead mixcall}
bin=$(cd "$build/qbxdir/bin" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cc -O2 -o "$work/sqlfetch_c" "$here/sqlfetch.c" -lsqlite3 -lm
/usr/bin/python3 - "$mode" "$bin" "$work" "$here" $progs <<'PY'
import os, re, shutil, sqlite3, subprocess, sys, time
mode, bin, work, here = sys.argv[1:5]
progs = sys.argv[5:]
qbxrun, qbxasm = os.path.join(bin, "qbxrun"), os.path.join(bin, "qbxasm")
# The qbx libraries of this build directory, even for a copy of it elsewhere
# (its programs find them through a run path that names the build directory).
qenv = dict(os.environ, QBXDIR=os.path.dirname(bin), LD_LIBRARY_PATH=os.path.join(os.path.dirname(bin), "lib"))
envOf = lambda cmd: qenv if cmd[0] == qbxrun else os.environ

def make_items(path, rows):
    # The fetch loop's table: id, a name and a two-place price stored as SQLite keeps it.
    if os.path.exists(path): os.remove(path)
    con = sqlite3.connect(path)
    con.execute("create table items (id integer, name varchar(30), price decimal(10,2))")
    con.executemany("insert into items values (?, ?, ?)",
                    ((i, "customer %d" % i, "%d.%02d" % (i % 5000, (i * 7) % 100)) for i in range(1, rows + 1)))
    con.commit()
    con.close()

def scaled(text, div):
    # Loop counts divided by div: 100000, 200000 and 1000000, and the ends of
    # Python's ranges one above them.
    def one(m):
        n = int(m.group(1))
        return str((n - n % 10) // div + n % 10)
    return re.sub(r"\b(100000|200000|1000000|100001|200001|1000001)\b", one, text)

# Programs whose files (program and peers) bench/vm holds.
shared = {"mixcall"}
srcOf = lambda prog: os.path.join(here, "..", "vm") if prog in shared else here

def prepare(prog, div):
    # Commands of every peer of prog at size 1/div, in a directory of their own.
    d = os.path.join(work, "%s.%d" % (prog, div))
    os.makedirs(d, exist_ok=True)
    db = os.path.join(d, "bench.db")
    if prog == "sqlfetch": make_items(db, 100000 // div)
    if prog == "sqlinsert":  # DATABASE opens an existing file
        if os.path.exists(db): os.remove(db)
        sqlite3.connect(db).execute("pragma user_version = 1").close()
    src = scaled(open(os.path.join(srcOf(prog), prog + ".qasm")).read(), div).replace("@DB@", db)
    open(os.path.join(d, prog + ".qasm"), "w").write(src)
    subprocess.run([qbxasm, "-o", os.path.join(d, prog + ".42m"), os.path.join(d, prog + ".qasm")], check=True)
    cmds = {"qbx": [qbxrun, prog]}
    for ext, name, run in (("py", "python", ["/usr/bin/python3"]), ("lua", "lua", ["lua5.4"])):
        p = os.path.join(srcOf(prog), "%s.%s" % (prog, ext))
        if os.path.exists(p):
            q = os.path.join(d, os.path.basename(p))
            open(q, "w").write(scaled(open(p).read(), div))
            cmds[name] = run + [q] + ([db] if prog.startswith("sql") else [])
    if prog == "sqlfetch": cmds["c"] = [os.path.join(work, "sqlfetch_c"), db]
    return d, cmds

def output(cmd, d):
    r = subprocess.run(cmd, cwd=d, env=envOf(cmd), stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if r.returncode != 0:
        sys.exit("%s failed (%d): %s" % (" ".join(cmd), r.returncode, r.stderr.strip()))
    return " ".join(r.stdout.split())

def check(prog, d, cmds):
    outs = {k: output(c, d) for k, c in cmds.items()}
    if len(set(outs.values())) != 1:
        sys.exit("%s: the peers print different results: %s" % (prog, outs))
    return outs["qbx"]

def wall(cmd, d, runs=5):
    t = float("inf")
    for _ in range(runs):
        start = time.perf_counter()
        subprocess.run(cmd, cwd=d, env=envOf(cmd), check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        t = min(t, time.perf_counter() - start)
    return t

def instructions(cmd, d):
    out = os.path.join(d, "cg.out")
    subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out] + cmd, cwd=d, env=envOf(cmd),
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for line in open(out):
        if line.startswith("summary:"): return int(line.split()[1])
    sys.exit("no callgrind summary for " + " ".join(cmd))

peers = ["qbx", "python", "lua", "c"]
if mode == "time":
    e = os.path.join(work, "empty")
    os.makedirs(e)
    open(os.path.join(e, "empty.qasm"), "w").write("module empty\n  function main\n    code\n      ret\n    end\n  end\nend\n")
    subprocess.run([qbxasm, "-o", os.path.join(e, "empty.42m"), os.path.join(e, "empty.qasm")], check=True)
    open(os.path.join(e, "empty.py"), "w").close()
    open(os.path.join(e, "empty.lua"), "w").close()
    base = {"qbx": wall([qbxrun, "empty"], e, 10), "python": wall(["/usr/bin/python3", os.path.join(e, "empty.py")], e, 10),
            "lua": wall(["lua5.4", os.path.join(e, "empty.lua")], e, 10), "c": 0.0}
    print("start-up: " + " ".join("%s %.3f" % (k, base[k]) for k in peers[:3]))
    print("%-9s %8s %8s %8s %8s %8s %8s %8s %9s %9s %9s  %s" % ("bench", "qbx", "python", "lua", "c", "qbx/py",
          "qbx/lua", "qbx/c", "work/py", "work/lua", "work/c", "result"))
    for prog in progs:
        d, cmds = prepare(prog, 1)
        result = check(prog, d, cmds)
        t = {k: wall(c, d) for k, c in cmds.items()}
        ratio = lambda k, b: ("%.2f" % ((t["qbx"] - b * base["qbx"]) / max(t[k] - b * base[k], 1e-4))) if k in t else "-"
        print("%-9s %s %8s %8s %8s %9s %9s %9s  %s" % (prog, " ".join("%8s" % ("%.3f" % t[k] if k in t else "-") for k in peers),
              ratio("python", 0), ratio("lua", 0), ratio("c", 0), ratio("python", 1), ratio("lua", 1), ratio("c", 1), result))
else:
    print("%-9s %13s %13s %13s %13s %8s %8s %8s  %s" % ("bench", "qbx-Ir", "python-Ir", "lua-Ir", "c-Ir", "qbx/py",
          "qbx/lua", "qbx/c", "result"))
    for prog in progs:
        small, big = prepare(prog, 20), prepare(prog, 10)
        result = check(prog, *big)
        n = {k: instructions(big[1][k], big[0]) - instructions(small[1][k], small[0]) for k in big[1]}
        ratio = lambda k: "%.2f" % (n["qbx"] / n[k]) if k in n else "-"
        print("%-9s %s %8s %8s %8s  %s" % (prog, " ".join("%13s" % (n[k] if k in n else "-") for k in peers),
              ratio("python"), ratio("lua"), ratio("c"), result))
PY
