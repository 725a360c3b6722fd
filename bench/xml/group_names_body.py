#!/usr/bin/env python3
"""Server CPU time of a request body whose internal subset references one
parameter entity, holding an ATTLIST of 999 enumerated names, many times
(8,000 in 29 KB by default): POSTed to a running program that reads it as a
raw XML request (comservice.qasm, HttpServiceRequest.readXmlRequest) and to
one that reads it as the DOM body of a REST operation (restdom.qasm). The
CPU time is the server process's own (user and system, /proc/PID/stat)
across the request; an ordinary body of the same size is sent beside it.
Before the document-wide count of the names parameter entities bring into
groups, each such body cost 13-15 s of server CPU; it is now refused in
milliseconds. Not run in CI.

A third body of the same size holds comments of 1,000 hyphens, none
closed: libxml2 raised one error per hyphen, each copying the comment read
so far (0.5 MB cost about 2 minutes of server CPU on both roads); the read
now stops at its first error.

With PADDING, a comment of that many bytes follows each reference: the
count then lets each reference through as it comes, the most costly body
per byte the bound lets read (about 2,000 bytes of padding per reference
of 999 names).

Usage: bench/xml/group_names_body.py [QBXDIR] [REFERENCES] [PADDING]
       (default build/release/qbxdir, 8000, 0)
"""
import http.client
import os
import shutil
import sys
import tempfile
import threading

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "bindings"))
import qbxprog  # noqa: E402

TICK = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK


def hostile(references, padding):
    names = "|".join("n%d" % i for i in range(999))
    reference = "%a;" + ("<!--" + "x" * (padding - 7) + "-->" if padding else "")
    return ('<!DOCTYPE r [<!ENTITY %% a "<!ATTLIST e a (%s) \'n0\'>">' % names + reference * references +
            "]><r/>").encode()


def hyphens(size):
    return b"<r>" + (b"<!--" + b"-" * 1000) * (size // 1004) + b"</r>"


def ordinary(size):
    return b"<r>" + b"<item>pear</item>" * (size // 17) + b"</r>"


def post(port, path, body):
    """The answer's status and text; 0 when the program dropped the request
    (comservice answers a document it could not read with nothing)."""
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=600)
    c.request("POST", path, body=body, headers={"Content-Type": "application/xml"})
    try:
        r = c.getresponse()
        status, data = r.status, r.read()
    except (http.client.RemoteDisconnected, ConnectionResetError):
        status, data = 0, b"(closed without an answer)"
    c.close()
    return status, data


def measure(label, proc, port, path, body):
    before = cpu_seconds(proc.proc.pid)
    status, data = post(port, path, body)
    spent = cpu_seconds(proc.proc.pid) - before
    text = data.decode(errors="replace").replace("\n", " ")[:90]
    print("%-34s %7d B  HTTP %d  server CPU %7.3f s  %s" % (label, len(body), status, spent, text))


def main():
    qbxdir = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else os.path.join(ROOT, "build/release/qbxdir")
    references = int(sys.argv[2]) if len(sys.argv) > 2 else 8000
    padding = int(sys.argv[3]) if len(sys.argv) > 3 else 0
    qbxasm, qbxrun = os.path.join(qbxdir, "bin/qbxasm"), os.path.join(qbxdir, "bin/qbxrun")
    work = tempfile.mkdtemp()
    try:
        body = hostile(references, padding)
        plain = ordinary(len(body))
        for name, path in (("comservice", "/xml"), ("restdom", "/dom/echo")):
            module = os.path.join(work, name + ".42m")
            qbxprog.assemble(qbxasm, os.path.join(ROOT, "tests/bindings", name + ".qasm"), module)
            stop = os.path.join(work, name + ".stop")
            env = qbxprog.program_env(stop, TMPDIR=work)
            env.pop("QBXWSDEVSCOPE", None)
            p = qbxprog.Program(name, [qbxrun, module], env, work)
            if name == "restdom":
                p.line()  # the registration line
            port = p.port()
            # What the program prints (comservice the documents it read) is drained.
            threading.Thread(target=lambda out=p.proc.stdout: out.read(), daemon=True).start()
            road = "raw XML request" if name == "comservice" else "REST DOM body"
            measure(road + ", ordinary", p, port, path, plain)
            measure(road + ", references", p, port, path, body)
            measure(road + ", comments of hyphens", p, port, path, hyphens(max(len(body), 512 << 10)))
            p.proc.kill()
            p.proc.wait()
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    qbxprog.run(main)
