#!/usr/bin/env python3
"""Runs one web-services example the way the README tells a user to: the
installation's qbxrun on the example module the build assembled, from a fresh
folder, with neither QBXDIR nor QBXLDPATH set (the binding modules are the
installed ones in <QBXDIR>/lib). Checks its output, exit status and an empty
standard error; the services are also driven with the README's curl commands,
then run as a long-running service (argument 0) that must go on answering
after clients that fail (see HOSTILE), and are stopped with SIGTERM; behind
a front server that goes away they end by themselves ("server is down"). In a
network namespace of its own (qbx_private_net sets QBX_PRIVATE_NET), restitems
also runs on another address (QBXWSIF) and must print that address.

Usage: run_example.py BUILD NAME WORK
  BUILD: the build tree (BUILD/qbxdir/bin/qbxrun, BUILD/examples/NAME.42m)
"""
import os
import re
import select
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time

BOUND = 120  # seconds; bounds a wait that a line of the program normally ends

GOLDEN = {
    "hello": "hello, world\n",
    # Run twice in one folder: the second run opens the database file again.
    "sqlitems": "          7 pear         1.25\n          8 fig         0.50\n",
    "xmlcatalog": (
        '<?xml version="1.0" encoding="UTF-8" standalone="no"?><catalog>\n'
        '  <item sku="p1">pear</item>\n'
        '  <item sku="p2">fig</item>\n'
        "</catalog>\n"
        "          1\n"
        '<item sku="p2">fig</item>\n'),
    # SHA-256 of "hello, world" as Python's hashlib gives it.
    "passwords": (
        "bcrypt hash:          60 characters\n"
        "right password:           1\n"
        "wrong password:           0\n"
        "SHA-256: 09ca7e4eaa6e8ae9c7d261167129184883644d07dfba7cbfbc4c8a2e08360d5b\n"),
    "restclient": (
        'server got: POST /items/7 {"qty":3}\n'
        'client got:         201 application/json {"id":7,"qty":3}\n'),
}


def fail(text):
    sys.exit("%s: %s" % (os.path.basename(sys.argv[0]), text))


def environment():
    env = dict(os.environ)
    for name in ("QBXDIR", "QBXLDPATH", "QBXAPPSERVER", "LD_LIBRARY_PATH"):
        env.pop(name, None)
    return env


def run_golden(qbxrun, module, name, work):
    for _ in range(2 if name == "sqlitems" else 1):
        r = subprocess.run([qbxrun, module], cwd=work, env=environment(), capture_output=True, timeout=BOUND)
        out, err = r.stdout.decode(), r.stderr.decode()
        if r.returncode != 0 or err:
            fail("%s: status %d\n%s\n%s" % (name, r.returncode, out, err))
        if out != GOLDEN[name]:
            fail("%s: output differs\n--- got\n%s--- expected\n%s" % (name, out, GOLDEN[name]))
    if name == "xmlcatalog":
        # The file the program saved and loaded again, checked by xmllint.
        saved = os.path.join(work, "catalog.xml")
        x = subprocess.run(["xmllint", "--xpath", "string(//item[@sku='p1'])", saved], capture_output=True)
        if x.returncode != 0 or x.stdout.decode().strip() != "pear":
            fail("catalog.xml: %r %r" % (x.stdout, x.stderr))


class Lines:
    """Lines of the program's standard output, read from the pipe itself so
    that a wait on select never misses text held in a Python buffer."""

    def __init__(self, proc):
        self.proc = proc
        self.pending = b""

    def next(self, deadline):
        while b"\n" not in self.pending:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.proc.stdout], [], [], left)[0]:
                self.proc.kill()
                fail("no line from the program within %d s" % BOUND)
            chunk = os.read(self.proc.stdout.fileno(), 4096)
            if not chunk:
                line, self.pending = self.pending, b""
                return line.decode()
            self.pending += chunk
        line, self.pending = self.pending.split(b"\n", 1)
        return line.decode() + "\n"


# The services: the path the program prints, then the README's curl commands
# (path below it, extra curl arguments, answer with its status, the line the
# program logs for the request or None) and the standard error allowed.
SERVICES = {
    "restservice": ("/items", [
        ("/7", [], '{"id":7,"name":"pear"} 200', "GET /items/7"),
        ("/8", [], '{"error":"no such item"} 404', "GET /items/8"),
        ("/7", ["-X", "DELETE"], '{"error":"only GET"} 405', "DELETE /items/7"),
    ], ""),
    # Published with RegisterRestService.
    "restitems": ("/shop", [
        ("/items/7", [], "pear 200", None),
        ("/items/5", [], " 404", None),
        ("/add/1/2", [], "3 200", None),
    ], "qbxws: warning: standalone REST listener on the loopback"),
}


def start_service(qbxrun, module, name, work, args=(), address="127.0.0.1"):
    """The service started; its process, its line reader, its URL and the
    deadline of its run. With another address the service listens there
    (QBXWSIF) and must say so."""
    path = SERVICES[name][0]
    env = environment()
    if address != "127.0.0.1":
        env["QBXWSIF"] = address
    proc = subprocess.Popen([qbxrun, module, *args], cwd=work, env=env, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)
    deadline = time.monotonic() + BOUND
    lines = Lines(proc)
    first = lines.next(deadline)
    m = re.fullmatch(r"listening on (http://%s:\d+%s)\n" % (re.escape(address), re.escape(path)), first)
    if not m:
        proc.kill()
        fail("%s: first line %r" % (name, first))
    return proc, lines, m.group(1), deadline


def curl(proc, name, url, extra, answer):
    # --max-time only bounds a hang (a service that stopped taking requests).
    argv = ["curl", "-s", "--max-time", str(BOUND // 4), "-w", " %{http_code}"] + extra + [url]
    c = subprocess.run(argv, capture_output=True)
    if c.stdout.decode() != answer:
        proc.kill()
        fail("%s: %s answered %r, expected %r" % (name, " ".join(argv), c.stdout, answer))


def check_stderr(proc, name, status, allowed):
    err = proc.stderr.read().decode()
    unexpected = [l for l in err.splitlines() if not (allowed and l.startswith(allowed))]
    if status != 0 or unexpected:
        fail("%s: status %d\n%s" % (name, status, err))


def expect_stopped(proc, lines, deadline, name, allowed):
    """The service's last line, then its end with status 0."""
    if lines.next(deadline) != "stopped\n":
        proc.kill()
        fail("%s: no stopped line" % name)
    try:
        status = proc.wait(timeout=BOUND)
    except subprocess.TimeoutExpired:
        proc.kill()
        fail("%s: did not end" % name)
    check_stderr(proc, name, status, allowed)


def run_service(qbxrun, module, name, work, check=None):
    """The README's requests; check(proc), when given, looks at the running
    service before them."""
    path, cases, allowed = SERVICES[name]
    proc, lines, url, deadline = start_service(qbxrun, module, name, work)
    if check:
        check(proc)
    for below, extra, answer, logged in cases:
        curl(proc, name, url + below, extra, answer)
        if logged is not None:
            line = lines.next(deadline)
            if line != logged + "\n":
                proc.kill()
                fail("%s: logged %r, expected %r" % (name, line, logged))
    expect_stopped(proc, lines, deadline, name, allowed)


def failing_client(port, data):
    """A client that fails: connects, sends data (none: leaves at once),
    half-closes and reads what the server answers until it closes."""
    with socket.create_connection(("127.0.0.1", port), timeout=BOUND) as s:
        if data:
            s.sendall(data)
        s.shutdown(socket.SHUT_WR)
        try:
            while s.recv(4096):
                pass
        except ConnectionResetError:
            pass


CUT_HEAD = b"GET /items/7 HTTP/1.1\r\nHost: 127.0.0.1\r\n"


def resetting_client(port):
    """A whole request whose client resets the connection before the answer.
    A first client with a head cut short comes before it in the listener's
    queue, so the reset is in when the server takes the request: the
    program then fails to answer it."""
    with socket.create_connection(("127.0.0.1", port), timeout=BOUND) as first:
        first.sendall(CUT_HEAD)
        with socket.create_connection(("127.0.0.1", port), timeout=BOUND) as s:
            s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            s.sendall(CUT_HEAD + b"\r\n")


# Clients that fail, each sent to a running service before a normal request:
# a port probe (connects and leaves), a request line that is no HTTP, a head
# cut short, and a request the program cannot answer.
HOSTILE = [
    ("probe", lambda port: failing_client(port, b"")),
    ("not HTTP", lambda port: failing_client(port, b"HELLO\r\n\r\n")),
    ("cut head", lambda port: failing_client(port, CUT_HEAD)),
    ("reset", resetting_client),
]

# Per service: the normal request after each failing client (path below the
# URL, answer with its status), the line the program logs for it or None, and
# the pattern of the lines it may log for a failing client.
AFTER_HOSTILE = {
    "restservice": ("", '[{"id":7,"name":"pear"}] 200', "GET /items",
                    r"(skipped|not answered): +-\d+|GET /items/7"),
    "restitems": ("/items/7", "pear 200", None, r"skipped: +-\d+"),
}


def run_service_hostile(qbxrun, module, name, work):
    """The service as a long-running one (argument 0: without end): after
    each failing client it answers the next request; SIGTERM stops it, as a
    service manager does."""
    allowed = SERVICES[name][2]
    below, answer, logged, noise = AFTER_HOSTILE[name]
    proc, lines, url, deadline = start_service(qbxrun, module, name, work, ["0"])
    port = int(re.match(r"http://127\.0\.0\.1:(\d+)", url).group(1))
    for what, client in HOSTILE:
        client(port)
        curl(proc, "%s after %s" % (name, what), url + below, [], answer)
        while logged is not None:
            line = lines.next(deadline).rstrip("\n")
            if line == logged:
                break
            if not re.fullmatch(noise, line):
                proc.kill()
                fail("%s after %s: logged %r" % (name, what, line))
    if proc.poll() is not None:
        fail("%s: ended with status %d while serving" % (name, proc.returncode))
    proc.send_signal(signal.SIGTERM)
    try:
        status = proc.wait(timeout=BOUND)
    except subprocess.TimeoutExpired:
        proc.kill()
        fail("%s: did not end on SIGTERM" % name)
    # qbxrun ends with status 1 on SIGTERM (the program did not reach its end).
    check_stderr(proc, name, 0 if status == 1 else status, allowed)


def run_service_elsewhere(qbxrun, module, name, work):
    """The service on another address of the loopback (the test runs in a
    network of its own): the URL it prints names that address and answers."""
    proc, lines, url, deadline = start_service(qbxrun, module, name, work, ["1"], address="127.0.0.2")
    below, extra, answer, _ = SERVICES[name][1][0]
    curl(proc, name, url + below, extra, answer)
    expect_stopped(proc, lines, deadline, name, SERVICES[name][2])


def read_answer(conn):
    """One answer of the program to the front server: its status and whether
    it closes the connection (then read to its end)."""
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(4096)
        if not chunk:
            fail("front server: the connection ended before an answer: %r" % data)
        data += chunk
    head, _, body = data.partition(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    fields = {l.split(":", 1)[0].strip().lower(): l.split(":", 1)[1].strip() for l in lines[1:] if ":" in l}
    closes = fields.get("connection", "").lower() == "close"
    length = int(fields.get("content-length", "0"))
    while len(body) < length:
        chunk = conn.recv(4096)
        if not chunk:
            break
        body += chunk
    return int(lines[0].split()[1]), closes


def run_behind_front_server(qbxrun, module, name, work):
    """The service behind a front server (QBXAPPSERVER=host:port-6400): a
    request the transport refuses is answered to the front server with its
    status, on the same connection when its end can be found; a connection
    the front server drops, or the service closes, is made again; and when
    the front server is gone the service ends (front_server_gone)."""
    front = socket.socket()
    front.bind(("127.0.0.1", 0))
    front.listen(4)
    front.settimeout(BOUND)
    port = front.getsockname()[1]
    env = environment()
    env["QBXAPPSERVER"] = "127.0.0.1:%d" % (port - 6400)
    proc = subprocess.Popen([qbxrun, module, "0"], cwd=work, env=env, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)
    deadline = time.monotonic() + BOUND
    lines = Lines(proc)
    lines.next(deadline)
    good = b"GET /items/7 HTTP/1.1\r\nHost: x\r\n\r\n"

    def served(conn):
        conn.sendall(good)
        status, _ = read_answer(conn)
        if status != 200:
            proc.kill()
            fail("%s behind the front server: answered %d" % (name, status))
        # The failures before it are logged one line each.
        while True:
            line = lines.next(deadline).rstrip("\n")
            if line == "GET /items/7":
                break
            if not re.fullmatch(r"skipped: +-\d+", line):
                proc.kill()
                fail("%s behind the front server: logged %r" % (name, line))

    conn, _ = front.accept()
    conn.settimeout(BOUND)
    served(conn)
    # A request line the transport refuses (a version it does not speak):
    # 505, and the connection stays.
    conn.sendall(b"GET /items/7 HTTP/9.9\r\nHost: x\r\n\r\n")
    status, closes = read_answer(conn)
    if status != 505 or closes:
        fail("%s: bad request line answered %d, close %s" % (name, status, closes))
    served(conn)
    # A header line without a colon: 400, then the connection is closed
    # (the end of that request cannot be found) and made again.
    conn.sendall(b"GET /items/7 HTTP/1.1\r\nNo colon here\r\n\r\n")
    status, closes = read_answer(conn)
    if status != 400 or not closes:
        fail("%s: bad header answered %d, close %s" % (name, status, closes))
    conn.close()
    conn, _ = front.accept()
    conn.settimeout(BOUND)
    served(conn)
    # The front server drops the connection: the service connects again.
    conn.close()
    conn, _ = front.accept()
    conn.settimeout(BOUND)
    served(conn)
    front_server_gone(proc, lines, deadline, name, conn, front)


# The status each service prints when its front server is gone.
GONE = {"restservice": -15575, "restitems": -2}


def front_server_gone(proc, lines, deadline, name, conn, front):
    """The front server goes away (its connection and its listener closed):
    the service says "server is down" with its status and ends, instead of
    waiting or looping; the failures before it are a few lines at most."""
    conn.close()
    front.close()
    logged = 0
    while True:
        line = lines.next(deadline)
        if line == "server is down: %11d\n" % GONE[name]:
            break
        logged += 1
        if not line or logged > 20:
            proc.kill()
            fail("%s: front server gone, then %r (%d lines)" % (name, line, logged))
    expect_stopped(proc, lines, deadline, name, SERVICES[name][2])


def run_front_server_gone(qbxrun, module, name, work):
    """The service behind a front server that goes away before any request."""
    front = socket.socket()
    front.bind(("127.0.0.1", 0))
    front.listen(4)
    front.settimeout(BOUND)
    env = environment()
    env["QBXAPPSERVER"] = "127.0.0.1:%d" % (front.getsockname()[1] - 6400)
    proc = subprocess.Popen([qbxrun, module, "0"], cwd=work, env=env, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)
    deadline = time.monotonic() + BOUND
    lines = Lines(proc)
    lines.next(deadline)
    conn, _ = front.accept()
    front_server_gone(proc, lines, deadline, name, conn, front)


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    build, name, work = sys.argv[1:4]
    qbxrun = os.path.join(build, "qbxdir", "bin", "qbxrun")
    module = os.path.join(build, "examples", name + ".42m")
    os.makedirs(work, exist_ok=True)
    folder = tempfile.mkdtemp(prefix=name + "-", dir=work)
    if name in SERVICES:
        run_service(qbxrun, module, name, folder)
        run_service_hostile(qbxrun, module, name, folder)
        if name == "restservice":
            run_behind_front_server(qbxrun, module, name, folder)
        if name == "restitems":
            run_front_server_gone(qbxrun, module, name, folder)
        if name == "restitems" and os.environ.get("QBX_PRIVATE_NET"):
            run_service_elsewhere(qbxrun, module, name, folder)
    else:
        run_golden(qbxrun, module, name, folder)


if __name__ == "__main__":
    main()
