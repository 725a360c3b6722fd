"""Start-up and shut-down of a qbxasm program that serves on 127.0.0.1, shared
by the drivers of the binding examples (comweb_client.py, restcalc_client.py,
restdom_client.py).

The program runs with QBXAPPSERVER=0 (a port of the system's choice) and
prints "port N" once it listens, one "status N" line per ProcessServices
call, and "stopped" once the stop file named by CALC_STOP exists. Every wait
ends on a line of the program (select on its pipe); BOUND only stops a hung
run. A failed step kills the program (see run) so no server stays behind.
"""
import os
import select
import socket
import subprocess
import sys

BOUND = 120  # seconds; a bound on a wait that a line normally ends


def fail(name, message, proc=None):
    """Ends the driver with "name: message", the program's stderr appended."""
    if proc is not None:
        proc.kill()
        err = proc.stderr.read().decode(errors="replace")
        message += "\nprogram stderr:\n" + err
    sys.exit(name + ": " + message)


def arguments(usage):
    """QBXASM QBXRUN SOURCE WORK and the set of options after them; the usage
    text when there are fewer."""
    if len(sys.argv) < 5:
        sys.exit(usage)
    return sys.argv[1:5] + [set(sys.argv[5:])]


def assemble(qbxasm, source, module):
    subprocess.run([qbxasm, "-o", module, source], check=True)


def program_env(stopfile, **extra):
    """The program's environment: port 0, the stop file, and no QBXLDPATH (the
    bindings are the installed ones of qbxrun's installation)."""
    env = dict(os.environ, QBXAPPSERVER="0", CALC_STOP=stopfile, **extra)
    env.pop("QBXLDPATH", None)
    return env


class Program:
    started = []

    def __init__(self, name, argv, env, cwd):
        self.name = name
        self.proc = subprocess.Popen(argv, env=env, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        Program.started.append(self.proc)
        self.buffer = b""
        self.seen = []

    def fail(self, message):
        fail(self.name, message, self.proc)

    def line(self):
        while b"\n" not in self.buffer:
            ready, _, _ = select.select([self.proc.stdout], [], [], BOUND)
            if not ready:
                self.fail("no line from the program; seen: %r" % self.seen)
            chunk = os.read(self.proc.stdout.fileno(), 4096)
            if not chunk:
                self.fail("program ended early; seen: %r" % self.seen)
            self.buffer += chunk
        text, self.buffer = self.buffer.split(b"\n", 1)
        text = text.decode().strip()
        self.seen.append(text)
        return text

    def port(self):
        """Reads the "port N" line the program prints once it listens."""
        words = self.line().split()
        if len(words) != 2 or words[0] != "port":
            self.fail("no port line: %r" % words)
        return int(words[1])

    def status(self, expected, what=""):
        """Waits for "status <expected>", skipping timeouts (-1) in between."""
        while True:
            words = self.line().split()
            if len(words) != 2 or words[0] != "status":
                self.fail("unexpected line %r" % " ".join(words))
            code = int(words[1])
            if code == expected:
                return
            if code != -1:
                self.fail("%s: status %d, expected %d; seen: %r" % (what, code, expected, self.seen))

    def stop(self, stopfile):
        """Creates the stop file, waits for "stopped" (status lines may come
        first) and for the program's end; removes the stop file and gives the
        exit status and the program's stderr."""
        open(stopfile, "w").close()
        while True:
            text = self.line()
            if text == "stopped":
                break
            if text.split()[:1] != ["status"]:
                self.fail("unexpected line %r" % text)
        try:
            rc = self.proc.wait(timeout=BOUND)
        except subprocess.TimeoutExpired:
            self.fail("program did not end")
        os.unlink(stopfile)
        return rc, self.proc.stderr.read().decode(errors="replace")


def read_to_end(s):
    """Everything the peer sends on s until it closes; s is closed then."""
    chunks = []
    while True:
        chunk = s.recv(1 << 20)
        if not chunk:
            break
        chunks.append(chunk)
    s.close()
    return b"".join(chunks)


def raw_exchange(port, data, shut=True):
    """Sends data on a new connection, ends the sending side when shut, and
    gives all the server answers until it closes."""
    s = socket.create_connection(("127.0.0.1", port), timeout=BOUND)
    s.sendall(data)
    if shut:
        s.shutdown(socket.SHUT_WR)
    return read_to_end(s)


def run(main):
    """Runs main; a failed step leaves no server behind."""
    try:
        main()
    finally:
        for child in Program.started:
            if child.poll() is None:
                child.kill()
