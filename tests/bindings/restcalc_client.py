#!/usr/bin/env python3
"""Client of the restcalc program (restcalc.qasm, restver.qasm): assembles
both modules, runs the program with qbxrun on 127.0.0.1 (QBXAPPSERVER=0, the
port it prints) and checks its registration lines, then sends each request of
REQUESTS and waits for the status line the program prints for it
(ProcessServices), then creates the stop file and expects "stopped", exit
status 0 and no error on stderr. A second run with QBXWSDEVSCOPE set checks
that the scoped operation is refused without a granted scope. TMPDIR is a
fresh folder that must be empty at the end.

Usage: restcalc_client.py QBXASM QBXRUN SOURCE_DIR WORK [--openapi]
(without QBXLDPATH: com.so is the installed one of QBXRUN's installation)
Every wait ends on a line of the program (select on its pipe); the bound
only stops a hung run.
"""
import http.client
import json
import os
import select
import shutil
import subprocess
import sys

BOUND = 120  # seconds; a bound on a wait that a line normally ends


def fail(message, proc=None):
    if proc is not None:
        proc.kill()
        err = proc.stderr.read().decode(errors="replace")
        message += "\nprogram stderr:\n" + err
    sys.exit("restcalc: " + message)


class Program:
    started = []

    def __init__(self, argv, env, cwd):
        self.proc = subprocess.Popen(argv, env=env, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        Program.started.append(self.proc)
        self.buffer = b""
        self.seen = []

    def line(self):
        while b"\n" not in self.buffer:
            ready, _, _ = select.select([self.proc.stdout], [], [], BOUND)
            if not ready:
                fail("no line from the program; seen: %r" % self.seen, self.proc)
            chunk = os.read(self.proc.stdout.fileno(), 4096)
            if not chunk:
                fail("program ended early; seen: %r" % self.seen, self.proc)
            self.buffer += chunk
        text, self.buffer = self.buffer.split(b"\n", 1)
        text = text.decode().strip()
        self.seen.append(text)
        return text

    def status(self, expected, what):
        """Waits for "status <expected>", skipping timeouts (-1) in between."""
        while True:
            words = self.line().split()
            if len(words) != 2 or words[0] != "status":
                fail("unexpected line %r" % " ".join(words), self.proc)
            code = int(words[1])
            if code == expected:
                return
            if code != -1:
                fail("%s: status %d, expected %d" % (what, code, expected), self.proc)

    def stop(self, stopfile):
        open(stopfile, "w").close()
        while True:
            text = self.line()
            if text == "stopped":
                break
            if text.split()[:1] != ["status"]:
                fail("unexpected line %r" % text, self.proc)
        try:
            rc = self.proc.wait(timeout=BOUND)
        except subprocess.TimeoutExpired:
            fail("program did not end", self.proc)
        os.unlink(stopfile)
        err = self.proc.stderr.read().decode(errors="replace")
        # The one line expected: the start-up note about scope checks.
        lines = [l for l in err.splitlines() if "security scopes" not in l]
        if rc != 0 or lines:
            sys.exit("restcalc: exit %d, stderr %r" % (rc, err))


def send(port, method, path, headers=None, body=None):
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=BOUND)
    c.request(method, path, body=body, headers=headers or {})
    r = c.getresponse()
    data = r.read().decode()
    c.close()
    return r, data


# method, path, headers, body, HTTP status, reason, body answered (None: not
# checked), program status.
REQUESTS = [
    ("GET", "/calc/add/1/2", {}, None, 200, "Success", "3", 0),
    ("GET", "/calc/items/7", {}, None, 200, "Success", "seven", 0),
    ("GET", "/calc/items/5", {}, None, 404, "Unknown item", "", 0),
    ("GET", "/calc/point", {}, None, 200, "Success", '{"x":1,"y":2}', 0),
    ("GET", "/calc/nothing", {}, None, 400, "No matching Rest operation found", None, -35),
    ("GET", "/calc/add/1/x", {}, None, 400, None, None, -23),
    # Scope checks are off on the loopback without QBXWSDEVSCOPE.
    ("GET", "/calc/secret", {}, None, 200, "Success", "granted", 0),
    # The version segment, the "api-version" header, the query item.
    ("GET", "/vu/v1/restver/ver", {}, None, 200, "Success", "1", 0),
    ("GET", "/vu/v2/restver/ver", {}, None, 200, "Success", "2", 0),
    ("GET", "/vu/v3/restver/ver", {}, None, 400, "No matching Rest operation found", None, -35),
    ("GET", "/vh/restver/ver", {"api-version": "v2"}, None, 200, "Success", "2", 0),
    ("GET", "/vh/restver/ver", {}, None, 400, "No matching Rest operation found", None, -35),
    ("GET", "/vq/restver/ver?api-version=v1", {}, None, 200, "Success", "1", 0),
    ("GET", "/vq?openapi.json&version=v9", {}, None, 404, "Openapi version page not found", None, -41),
]


def start(qbxrun, module, work, env):
    p = Program([qbxrun, module], env, work)
    for name in ("calc", "again", "vu", "vh", "vq"):
        words = p.line().split()
        expected = "-15536" if name == "again" else "0"  # the path is taken: "Path already registered"
        if words != [name, expected]:
            fail("registration line %r, expected %s %s" % (words, name, expected), p.proc)
    words = p.line().split()
    if len(words) != 2 or words[0] != "port":
        fail("no port line: %r" % words, p.proc)
    return p, int(words[1])


def main():
    if len(sys.argv) < 5:
        sys.exit(__doc__)
    qbxasm, qbxrun, source, work = sys.argv[1:5]
    openapi = "--openapi" in sys.argv[5:]
    shutil.rmtree(work, ignore_errors=True)
    tmp = os.path.join(work, "tmp")
    os.makedirs(tmp)
    stop = os.path.join(work, "restcalc.stop")
    for name in ("restcalc", "restver"):
        subprocess.run([qbxasm, "-o", os.path.join(work, name + ".42m"), os.path.join(source, name + ".qasm")],
                       check=True)
    env = dict(os.environ, QBXAPPSERVER="0", CALC_STOP=stop, TMPDIR=tmp)
    env.pop("QBXLDPATH", None)
    env.pop("QBXWSDEVSCOPE", None)
    module = os.path.join(work, "restcalc.42m")
    p, port = start(qbxrun, module, work, env)

    for method, path, headers, body, code, reason, text, status in REQUESTS:
        r, data = send(port, method, path, headers, body)
        what = "%s %s %r" % (method, path, headers)
        if r.status != code or (reason is not None and r.reason != reason):
            fail("%s answered %d %s, expected %d %s" % (what, r.status, r.reason, code, reason), p.proc)
        if text is not None and data != text:
            fail("%s answered %r, expected %r" % (what, data, text), p.proc)
        p.status(status, what)

    # A POST answered 201 with its header result and its body.
    r, data = send(port, "POST", "/calc/items", {"Content-Type": "text/plain"}, "hello")
    if r.status != 201 or r.getheader("Location") != "/calc/items/8" or data != "hello":
        fail("POST answered %d %r %r" % (r.status, r.getheader("Location"), data), p.proc)
    p.status(0, "POST")

    # The context dictionary holds the service's base URL.
    r, data = send(port, "GET", "/calc/base")
    if data != "http://127.0.0.1:%d/calc" % port:
        fail("base URL %r" % data, p.proc)
    p.status(0, "base")

    if openapi:
        check_openapi(p, port, work)

    p.stop(stop)

    # With QBXWSDEVSCOPE the scope header decides.
    env["QBXWSDEVSCOPE"] = "1"
    p, port = start(qbxrun, module, work, env)
    r, _ = send(port, "GET", "/calc/secret")
    if r.status != 403 or r.reason != "Invalid scope":
        fail("secret without scope answered %d %s" % (r.status, r.reason), p.proc)
    p.status(-40, "secret without scope")
    r, data = send(port, "GET", "/calc/secret", {"X-Vexmoor-Environment-Scopes": "calc.admin"})
    if r.status != 200 or data != "granted":
        fail("secret with scope answered %d %r" % (r.status, data), p.proc)
    p.status(0, "secret with scope")
    p.stop(stop)

    left = os.listdir(tmp)
    if left:
        fail("TMPDIR not empty: %r" % left)
    print("restcalc: ok")


def check_openapi(p, port, work):
    r, data = send(port, "GET", "/calc?openapi.json")
    if r.status != 200 or not r.getheader("Content-Type", "").startswith("application/json"):
        fail("openapi.json answered %d %s" % (r.status, r.getheader("Content-Type")), p.proc)
    doc = json.loads(data)
    paths = doc.get("paths", {})
    if not str(doc.get("openapi", "")).startswith("3") or "/add/{a}/{b}" not in paths or "/items" not in paths:
        fail("openapi.json: %r" % data[:400], p.proc)
    if doc.get("info", {}).get("title") != "Calc":
        fail("openapi.json info: %r" % doc.get("info"), p.proc)
    p.status(0, "openapi.json")
    r, data = send(port, "GET", "/calc?openapi.yaml")
    if r.status != 200 or not r.getheader("Content-Type", "").startswith("text/yaml"):
        fail("openapi.yaml answered %d %s" % (r.status, r.getheader("Content-Type")), p.proc)
    import yaml  # python3-yaml (scripts/deps.sh)
    ydoc = yaml.safe_load(data)
    if ydoc.get("paths", {}).keys() != paths.keys():
        fail("openapi.yaml paths differ: %r" % data[:400], p.proc)
    p.status(0, "openapi.yaml")
    # The description of one version of a versioned service.
    r, data = send(port, "GET", "/vq?openapi.json&version=v2")
    if r.status != 200 or "/restver/ver" not in json.dumps(json.loads(data).get("paths", {})):
        fail("versioned openapi.json: %d %r" % (r.status, data[:400]), p.proc)
    p.status(0, "versioned openapi.json")


if __name__ == "__main__":
    try:
        main()
    finally:
        # A failed step leaves no server behind.
        for child in Program.started:
            if child.poll() is None:
                child.kill()
