#!/usr/bin/env python3
"""Runs writefail.qasm over a table of writers (reports TO FILE, PIPE,
PRINTER and SCREEN, om.DomNode.writeXml, the om.XmlWriter, xml.DomDocument
save and saveToPipe, an XSLT result's save, xml.StaxWriter writeTo and
writeToPipe) and destinations whose writes fail: /dev/full (ENOSPC),
/proc/version (EIO), a file under a size limit of 20,000 bytes (EFBIG: the
limit is set in the child before exec, SIGXFSZ ignored) and a reader that is
gone (a FIFO or a command that reads 100 bytes and exits: EPIPE). Every write
that fails is reported with the writer's error number and its cause; at a
normal end every byte arrives (ctest WriteErrors.Destinations).

Usage: writefail_driver.py QBXASM QBXRUN SOURCE WORK
"""
import os
import re
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

BOUND = 120  # seconds; only stops a hung run
ITEM = "0123456789abcdefghijklmnopqrstuvwxyz" * 2 + "0123456789abcdefghijklmnopq"  # 100 bytes
LARGE, SMALL = 2000, 2
LIMIT = 20000

failures = []

# Each writer: its kind, the START item of a report, the error number of a
# failed write and whether its target is a command (a pipe) or a path.
WRITERS = [
    ("report", "0", -8140, "path"),
    ("report", "1", -8140, "command"),
    ("report", "2", -8140, "printer"),
    ("report", "17", -8140, "stdout"),
    ("writexml", "", -6345, "path"),
    ("sax", "", -6345, "path"),
    ("saxpipe", "", -6345, "command"),
    ("save", "", -15633, "path"),
    ("xslt", "", -15633, "path"),
    ("savepipe", "", -15633, "command"),
    ("stax", "", -15629, "path"),
    ("staxpipe", "", -15629, "command"),
]

# The cause each destination's writes fail with, as the system says it.
CAUSES = {
    "full": "No space left on device",
    "eio": "Input/output error",
    "fsize": "File too large",
    "gone": "Broken pipe",
}


# Runs a command under the size limit, SIGXFSZ ignored (both kept across
# exec); a wrapper, as a preexec function is unsafe beside threads.
LIMITED = ("import os, resource, signal, sys\n"
           "resource.setrlimit(resource.RLIMIT_FSIZE, (%d, %d))\n"
           "signal.signal(signal.SIGXFSZ, signal.SIG_IGN)\n"
           "os.execv(sys.argv[1], sys.argv[1:])\n" % (LIMIT, LIMIT))


def run(module, args, env=None, stdout_path=None, limit=False):
    """Output lines, exit status and stderr of the program."""
    environment = dict(os.environ, **(env or {}))
    environment.pop("QBXLDPATH", None)
    out = open(stdout_path, "wb") if stdout_path else subprocess.PIPE
    try:
        wrapper = [sys.executable, "-c", LIMITED] if limit else []
        proc = subprocess.run(wrapper + [QBXRUN, module] + args, cwd=WORK, env=environment, stdout=out,
                              stderr=subprocess.PIPE, timeout=BOUND)
    finally:
        if stdout_path:
            out.close()
    text = proc.stdout.decode(errors="replace") if not stdout_path else ""
    return [l.strip() for l in text.splitlines()], proc.returncode, proc.stderr.decode(errors="replace")


def fields(lines):
    """The program's report: {"first": (item, status), "failed": n, "last": status, "text": t}."""
    got = {}
    for l in lines:
        words = l.split()
        if not words:
            continue
        if words[0] == "first" and len(words) == 3:
            got["first"] = (int(words[1]), int(words[2]))
        elif words[0] in ("failed", "last") and len(words) == 2:
            got[words[0]] = int(words[1])
        elif words[0] == "text":
            got["text"] = l[5:]
    return got


def reader_of(fifo):
    """A reader that takes 100 bytes of the FIFO and exits."""
    return subprocess.Popen(["sh", "-c", "head -c 100 '%s' >/dev/null" % fifo])


def case(kind, item, code, how, dest, count, module=None):
    """Runs one writer against one destination; returns (name, lines, rc, err, target path or None)."""
    name = "%s%s %s %d" % (kind, (" item " + item) if item else "", dest, count)
    args_env = {}
    reader = None
    stdout_path = None
    stop = "-stop" if module == STOP_MODULE else ""
    path = os.path.join(WORK, "out-%s-%s-%s-%d%s" % (kind, item or "x", dest, count, stop))
    if os.path.exists(path):
        os.remove(path)
    full_cmd = "cat > /dev/full"
    eio_cmd = "cat > /proc/version"
    gone_cmd = "head -c 100 >/dev/null"
    fsize_cmd = "cat > '%s'" % path
    if dest == "gone" and how in ("path", "stdout"):
        os.mkfifo(path)
        reader = reader_of(path)
    if how == "path":
        target = {"full": "/dev/full", "eio": "/proc/version", "fsize": path, "gone": path, "whole": path}[dest]
    elif how == "stdout":
        target = "-"
        stdout_path = {"full": "/dev/full", "eio": "/proc/version", "fsize": path, "gone": path, "whole": path}[dest]
    else:
        target = {"full": full_cmd, "eio": eio_cmd, "fsize": fsize_cmd, "gone": gone_cmd, "whole": fsize_cmd}[dest]
        if how == "printer":
            args_env["DBPRINT"] = target
            target = "-"
    args = [kind, target, str(count)] + ([item] if item else [])
    lines, rc, err = run(module or MODULE, args, args_env, stdout_path, limit=(dest == "fsize"))
    if reader:
        reader.wait(timeout=BOUND)
        os.remove(path)
    return name, lines, rc, err, path


def check_failed(kind, item, code, how, dest, count):
    if how == "stdout":
        # The program's lines go where the report's do: the stop shows the error.
        return check_stop(kind, item, how, dest, "REPORT TO SCREEN: " + CAUSES[dest], count)
    name, lines, rc, err, _ = case(kind, item, code, how, dest, count)
    got = fields(lines)
    problems = []
    # The SAX writer's channel, into a reader that went away, can still hold
    # what it took after the failure the program was told of (the closing
    # tags the walk's end writes); whether it does depends on when the reader
    # went, and the end of the program then says so on stderr with status 1.
    said_at_end = (kind.startswith("sax") and rc == 1
                   and "was not written whole at its end: " + CAUSES["gone"] in err)
    if rc != 0 and not said_at_end:
        problems.append("exit %d" % rc)
    if got.get("last") != code:
        problems.append("last status %r, wanted %d" % (got.get("last"), code))
    # The text names the cause; a command whose own write failed ends, so the
    # pipe's writes fail (EPIPE) or its exit status is what is said.
    text = got.get("text", "")
    causes = [CAUSES[dest]]
    if how in ("command", "printer"):
        causes += [CAUSES["gone"], "exit status: 1"]
    if code in (-8140, -6345) and not any(c in text for c in causes):
        problems.append("text %r names none of %r" % (text, causes))
    if problems:
        failures.append("%s: %s; output %r; stderr %r" % (name, ", ".join(problems), lines, err[-500:]))


def check_whole(kind, item, code, how):
    """At a normal end every byte arrives: the file holds all items."""
    name, lines, rc, err, path = case(kind, item, code, how, "whole", LARGE)
    with open(path) as f:
        data = f.read()
    if how == "stdout":
        lines = [l.strip() for l in data.splitlines()]
    got = fields(lines)
    if rc != 0 or got.get("last") != 0 or got.get("failed") != 0:
        failures.append("%s: exit %d, %r; stderr %r" % (name, rc, got, err[-500:]))
    elif data.count(ITEM) != LARGE:
        failures.append("%s: %d of %d items arrived" % (name, data.count(ITEM), LARGE))


def check_stop(kind, item, how, dest, wanted, count=LARGE):
    """Without WHENEVER ERROR CONTINUE the failed write stops the program with its text."""
    name, lines, rc, err, _ = case(kind, item, 0, how, dest, count, STOP_MODULE)
    if rc == 0 or wanted not in err or any(l == "end" for l in lines):
        failures.append("%s (no WHENEVER): exit %d, stderr %r, output %r" % (name, rc, err[-500:], lines))


if len(sys.argv) != 5:
    sys.exit(__doc__)
QBXASM, QBXRUN, SOURCE, WORK = sys.argv[1:]
os.makedirs(WORK, exist_ok=True)
MODULE = os.path.join(WORK, "writefail.42m")
subprocess.run([QBXASM, "-o", MODULE, SOURCE], check=True)
# The same program without WHENEVER ERROR CONTINUE.
with open(SOURCE) as f:
    stopping = re.sub(r"(?m)^\s*catch .*\n", "", f.read())
STOP_SOURCE = os.path.join(WORK, "writefail-stop.qasm")
with open(STOP_SOURCE, "w") as f:
    f.write(stopping)
STOP_MODULE = os.path.join(WORK, "writefail-stop.42m")
subprocess.run([QBXASM, "-o", STOP_MODULE, STOP_SOURCE], check=True)

only = os.environ.get("WRITEFAIL_ONLY")  # a kind, to run one writer's rows
cases = []
for kind, item, code, how in WRITERS:
    if only and only != kind:
        continue
    for dest in ("full", "eio", "fsize", "gone"):
        if how in ("command", "printer") and dest in ("eio", "fsize"):
            continue  # the command's own write fails and it ends: that is the "full" row
        cases.append((check_failed, (kind, item, code, how, dest, LARGE)))
    # A small output fails as a large one does, at its end.
    if how in ("path", "stdout"):
        cases.append((check_failed, (kind, item, code, how, "full", SMALL)))
    cases.append((check_whole, (kind, item, code, how)))

# Without WHENEVER the errors of the runtime's classes stop the program.
if not only:
    cases.append((check_stop, ("report", "0", "path", "full", "REPORT TO FILE: /dev/full: No space left on device")))
    cases.append((check_stop, ("writexml", "", "path", "full", "No space left on device")))

# The cases are apart (each its own files and FIFO) and mostly wait for a
# program's start: a few at a time (WRITEFAIL_JOBS, default 4).
jobs = int(os.environ.get("WRITEFAIL_JOBS", "4"))
with ThreadPoolExecutor(max_workers=max(1, jobs)) as pool:
    for future in [pool.submit(check, *args) for check, args in cases]:
        future.result()

if failures:
    sys.exit("\n".join(failures))
print("%d writers checked" % len(WRITERS))
