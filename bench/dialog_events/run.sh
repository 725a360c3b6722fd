#!/usr/bin/env bash
# 10k ActionEvents sent by a front end to a program over a framed unix socket
# (the MENU program tests/vm/e2e/menu.qasm, ON ACTION go; or the INPUT program
# tests/vm/e2e/input.qasm, ON ACTION go), each answered by the runtime's om
# line of its next wait; beside it, in the same run, the same front-end code
# doing 10k bare line round trips (the same event line, framed the same way)
# with an echo peer on the same socket kind. Prints events per second, bytes
# per event on the wire (both directions, frame headers included) and the
# ratio of the two times.
# usage: bench/dialog_events/run.sh [build-dir] [menu|input] [count]
#   (default build/release, menu, 10000)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$here/../..
build=${1:-$root/build/release}
program=${2:-menu}
count=${3:-10000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/qbxdir/bin/qbxasm" -o "$work/$program.42m" "$root/tests/vm/e2e/$program.qasm"
python3 - "$build/qbxdir" "$work" "$program" "$count" "$root/tests/fe" "$root/tests/vm/e2e/forms" <<'PY'
import os, socket, subprocess, sys, time
qbxdir, work, program, count, fedir, forms = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5], sys.argv[6]
sys.path.insert(0, fedir)
import fe

ANSWER = fe.client_line(name="GDC", version="4.01.02", encapsulation="1")


class Counting(fe.Channel):
    """A socket channel that counts the bytes in both directions."""
    def __init__(self, sock):
        super().__init__(sock=sock)
        self.bytes = 0

    def send(self, data):
        self.bytes += len(data)
        super().send(data)

    def recv(self, timeout):
        data = super().recv(timeout)
        self.bytes += len(data)
        return data


def accept(listener):
    listener.settimeout(60)
    conn, _ = listener.accept()
    conn.settimeout(None)
    return Counting(conn)


def program_run():
    path = os.path.join(work, "p.sock")
    listener = fe.listen_unix(path)
    env = dict(os.environ, QBXDIR=qbxdir, QBXSERVER="unix://" + path, QBXRESOURCEPATH=forms)
    proc = subprocess.Popen([os.path.join(qbxdir, "bin", "qbxrun"), os.path.join(work, program + ".42m")], env=env,
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    ch = accept(listener)
    f = fe.FrontEnd(ch, transcript=None, timeout=60)
    f.handshake(ANSWER)
    tag = "MenuAction" if program == "menu" else "Action"
    while f.mirror.find(tag, name="go") is None or f.mirror.root["attrs"].get("runtimeStatus") != "interactive":
        f.expect_om()
    go = f.mirror.find(tag, name="go")["id"]
    ch.bytes = 0
    t0 = time.perf_counter()
    for n in range(1, count + 1):
        f.send_line(fe.event_line("ActionEvent", n, idRef=go))
        f.expect_om()
        f.transcript.clear()
    elapsed = time.perf_counter() - t0
    wire = ch.bytes
    proc.kill()
    proc.wait()
    listener.close()
    return elapsed, wire


def echo_run(line):
    path = os.path.join(work, "e.sock")
    listener = fe.listen_unix(path)
    peer = subprocess.Popen([sys.executable, "-c", ECHO, path])
    ch = accept(listener)
    f = fe.FrontEnd(ch, transcript=None, timeout=60)
    f.framed = True
    ch.bytes = 0
    t0 = time.perf_counter()
    for n in range(count):
        f.send_line(line)
        f.read_line()
        f.transcript.clear()
    elapsed = time.perf_counter() - t0
    wire = ch.bytes
    ch.close()
    peer.wait()
    listener.close()
    return elapsed, wire


# The echo peer: connects to the front end and writes back every byte it reads.
ECHO = r'''
import socket, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.connect(sys.argv[1])
while True:
    data = s.recv(65536)
    if not data:
        break
    s.sendall(data)
'''

pt, pb = program_run()
et, eb = echo_run(fe.event_line("ActionEvent", count, idRef=99))
print("%d events, program %s, framed unix socket" % (count, program))
print("%-22s %12s %12s %14s" % ("", "events/s", "bytes/event", "us/event"))
print("%-22s %12.0f %12.1f %14.1f" % ("program ActionEvent", count / pt, pb / count, pt / count * 1e6))
print("%-22s %12.0f %12.1f %14.1f" % ("echo line round trip", count / et, eb / count, et / count * 1e6))
print("ratio program/echo (time per event): %.2f" % (pt / et))
PY
