#!/usr/bin/env python3
"""Hostile and heavy clients of the raw-request program wsload.qasm on
127.0.0.1 (QBXAPPSERVER=0; QBXWSHEADERTIMEOUT=2, then the default):

- a client that sends nothing and three that send half a head, a byte now
  and then: a normal client is answered while all four are still connected,
  and each of them gets 408 once past the deadline;
- 256 clients that send nothing, then a normal client: answered;
- 32 concurrent clients sending REQUESTS requests in all (default 32000,
  32 x 1,000): every one answered 200 with its own path, and the listen-queue drop
  counter (ListenDrops of /proc/net/netstat) unchanged;
- ten clients waiting for "100 Continue" without a body and one that
  stops after 70,000 bytes of its body (past any read-ahead of a head),
  beside a normal client: answered while they are all held; they get 408
  from the listener and the program never sees them;
- a client not reading its 4 MB answer, beside a normal client: answered;
  the slow reader then gets the whole echo from the listener;
- bodies cut short (no byte or 2 of 5 declared, a chunked body without its
  last chunk), two lengths, HTTP/2.0 and a body over QBXWSMAXREQUEST: the
  listener answers 400, 505 or 413 and the program never sees them;
- the failure table: a body in a charset that cannot hold it (-15552, 400),
  a text answer to a HEAD
  request (-15555, the answer's head still goes out), a NUL in the path
  (400, the wait fails once); after each, a normal request is served and no
  wait fails with "Request in progress";
- "Expect: 100-continue" with a 2 MB body: "100 Continue" first, then the
  echo of the body;
- with at most three waiting clients (the profile), twenty normal requests
  each sent beside one more client holding half a head: all answered;
- a client that has read nothing of its 8 MB echo when the program ends
  (normally after "/stop", or by SIGTERM): it still gets every byte;
- a client reading its 8 MB echo slowly when a SIGTERM comes: the process
  ends within the head time-out and the cut echo ends with a reset;
- a client that takes 1 MB of its 8 MB echo and stops (QBXWSWRITETIMEOUT=2):
  reset within twice the write time-out, a normal client answered beside.

Usage: wsload_client.py QBXASM QBXRUN SOURCE WORK [REQUESTS]
Run it in a network namespace of its own (qbx_private_net), where the drop
counter is this run's alone; on the host's network it is not checked.
Every wait ends on a socket event or a line of the program; BOUND only
stops a hung run.
"""
import errno
import os
import select
import shutil
import signal
import socket
import subprocess
import sys
import threading
import time

import qbxprog
from qbxprog import BOUND


def list_drops():
    """TcpExt ListenDrops of /proc/net/netstat: the count of this network
    namespace, None on the host's network (other runs add to it) or where
    there is none."""
    try:
        devices = [l.split(":")[0].strip() for l in open("/proc/net/dev").read().splitlines()[2:]]
    except OSError:
        return None
    if devices != ["lo"]:
        return None
    try:
        lines = open("/proc/net/netstat").read().splitlines()
    except OSError:
        return None
    for names, values in zip(lines[0::2], lines[1::2]):
        if names.startswith("TcpExt:"):
            n, v = names.split(), values.split()
            return int(v[n.index("ListenDrops")]) if "ListenDrops" in n else None
    return None


def get(port, path):
    return qbxprog.raw_exchange(port, b"GET " + path.encode() + b" HTTP/1.1\r\nHost: x\r\n\r\n", shut=False)


def norm(line):
    """A program line with its DISPLAY padding folded to single blanks."""
    return " ".join(line.split())


def status_line(answer):
    return answer.split(b"\r\n", 1)[0].decode(errors="replace")


def is_open(c):
    c.setblocking(False)
    try:
        return c.recv(1, socket.MSG_PEEK) == b"x"  # never: the server sends nothing early
    except BlockingIOError:
        return True
    finally:
        c.setblocking(True)


def stop(p, port):
    get(port, "/stop")
    if p.line() != "stopped":
        p.fail("no stop line; seen %r" % p.seen)
    rc = p.proc.wait(timeout=BOUND)
    if rc != 0:
        p.fail("exit status %d" % rc)


def echo_unread(qbxrun, module, env, work, body, label):
    """Starts the program and has it echo body to a client with a small
    window that reads nothing yet; gives the program, its port and that
    client once the program has written all of the echo."""
    p = qbxprog.Program("wsload", [qbxrun, module], env, work)
    port = p.port()
    reader = socket.socket()
    reader.settimeout(BOUND)
    reader.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 16384)
    reader.connect(("127.0.0.1", port))
    reader.sendall(b"POST /text HTTP/1.1\r\nHost: x\r\nContent-Length: %d\r\n\r\n" % len(body) + body)
    # The echo has begun (a peek takes nothing), and the program, which
    # serves one request after the other, has written all of it once it
    # answers the next request.
    if reader.recv(1, socket.MSG_PEEK) != b"H":
        p.fail("%s: no echo" % label)
    if not get(port, "/after-echo").endswith(b"/after-echo"):
        p.fail("%s: the request after the echo was not answered" % label)
    return p, port, reader


def main():
    if len(sys.argv) < 5:
        sys.exit(__doc__)
    qbxasm, qbxrun, source, work = sys.argv[1:5]
    requests = int(sys.argv[5]) if len(sys.argv) > 5 else 32000
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    module = os.path.join(work, "wsload.42m")
    qbxprog.assemble(qbxasm, source, module)
    # A short header deadline, so that idle clients are answered soon, and a
    # minimum body rate under which a stopped body of 70,000 bytes is late
    # within a second of its deadline too.
    env = qbxprog.program_env(os.path.join(work, "unused"), QBXWSHEADERTIMEOUT="2")
    rate = os.path.join(work, "rate.profile")
    with open(rate, "w") as f:
        f.write('http.global.server.bodyminrate = "100000"\n')
    p = qbxprog.Program("wsload", [qbxrun, module], dict(env, QBXPROFILE=rate), work)
    port = p.port()

    # Idle and trickling clients beside a normal one.
    idle = [socket.create_connection(("127.0.0.1", port), timeout=BOUND) for _ in range(4)]
    for c in idle[1:]:
        c.sendall(b"GET / HTTP/1.1\r\n")
    started = time.monotonic()
    answer = get(port, "/normal")
    elapsed = time.monotonic() - started
    if status_line(answer) != "HTTP/1.1 200 OK" or not answer.endswith(b"/normal"):
        p.fail("normal client beside idle ones answered %r" % answer)
    if not all(is_open(c) for c in idle):
        p.fail("an idle client was closed before the normal one was answered")
    for c in idle[1:]:
        c.sendall(b"X")
    for c in idle:
        late = status_line(c.recv(4096))
        if late != "HTTP/1.1 408 Request Time-out":
            p.fail("idle client answered %r" % late)
        c.close()
    print("normal client beside 4 idle ones answered in %.1f ms" % (elapsed * 1000))

    # Clients that hold a request open beside a normal one: ten that wait
    # for "100 Continue" and send no body (one sends 2 of its 10 bytes) and
    # one that stops sending its body after more than 64 KiB (a listener
    # that handed a request over after a read-ahead would make the program
    # read the rest at the client's pace). The listener holds them all; the
    # normal client is answered while each of them is still connected, and
    # the program never sees them: they get 408 from the listener.
    post = b"POST /text HTTP/1.1\r\nHost: x\r\n"
    held = []
    for i in range(10):
        s = socket.create_connection(("127.0.0.1", port), timeout=BOUND)
        s.sendall(post + b"Expect: 100-continue\r\nContent-Length: 10\r\n\r\n")
        if s.recv(4096) != b"HTTP/1.1 100 Continue\r\n\r\n":
            p.fail("no 100 Continue")
        if i == 0:
            s.sendall(b"ab")
        held.append(s)
    drip = socket.create_connection(("127.0.0.1", port), timeout=BOUND)
    drip.sendall(post + b"Content-Length: 100000\r\n\r\n" + b"d" * 70000)
    held.append(drip)
    started = time.monotonic()
    answer = get(port, "/beside")
    elapsed = time.monotonic() - started
    if not answer.endswith(b"/beside"):
        p.fail("normal client beside held ones answered %r" % answer)
    if not all(is_open(c) for c in held):
        p.fail("a held client was answered before the normal one: %r" % [is_open(c) for c in held])
    print("normal client beside 11 held ones answered in %.1f ms" % (elapsed * 1000))
    for c in held:
        late = status_line(c.recv(4096))
        if late != "HTTP/1.1 408 Request Time-out":
            p.fail("held client answered %r" % late)
        c.close()
    stop(p, port)
    if [l for l in p.seen if l.startswith("read")]:
        p.fail("the program read a held request: %r" % p.seen)

    # The rest with the default deadline: a busy machine may hold a client
    # between its connect and its request longer than a second.
    env.pop("QBXWSHEADERTIMEOUT")
    p = qbxprog.Program("wsload", [qbxrun, module], env, work)
    port = p.port()

    # A client that does not read its 4 MB answer (a 16 KiB window from the
    # start: a window shrunk after the connect leaves the sender probing a
    # closed one): the program's answer goes to the listener, the normal
    # client after it is answered while the slow reader has read nothing,
    # and the slow reader then gets the whole echo from the listener.
    big = b"z" * (4 * 1024 * 1024)
    reader = socket.socket()
    reader.settimeout(BOUND)
    reader.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 16384)
    reader.connect(("127.0.0.1", port))
    reader.sendall(b"POST /text HTTP/1.1\r\nHost: x\r\nContent-Length: %d\r\n\r\n" % len(big) + big)
    started = time.monotonic()
    answer = get(port, "/after-big")
    elapsed = time.monotonic() - started
    if not answer.endswith(b"/after-big"):
        p.fail("normal client beside a slow reader answered %r" % answer)
    print("normal client beside a slow reader answered in %.1f ms" % (elapsed * 1000))
    echo = qbxprog.read_to_end(reader)
    if status_line(echo) != "HTTP/1.1 200 OK" or echo.count(b"z") != len(big) or not echo.endswith(b"\r\n0\r\n\r\n"):
        p.fail("slow reader's answer: %d bytes, %d z" % (len(echo), echo.count(b"z")))

    # Many idle clients.
    many = [socket.create_connection(("127.0.0.1", port), timeout=BOUND) for _ in range(256)]
    answer = get(port, "/after-256")
    if not answer.endswith(b"/after-256"):
        p.fail("normal client after 256 idle ones answered %r" % answer)
    for c in many:
        c.close()

    # Load: 32 clients at once.
    drops = list_drops()
    bad = []
    per_client = max(1, requests // 32)

    def client(n):
        for i in range(per_client):
            path = "/c%d/%d" % (n, i)
            a = get(port, path)
            if status_line(a) != "HTTP/1.1 200 OK" or not a.endswith(path.encode()):
                bad.append((path, a[:80]))
                return

    threads = [threading.Thread(target=client, args=(n,)) for n in range(32)]
    started = time.monotonic()
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    elapsed = time.monotonic() - started
    if bad:
        p.fail("load: %d clients failed, first %r" % (len(bad), bad[0]))
    after = list_drops()
    if drops is not None and after != drops:
        p.fail("load: ListenDrops went from %d to %d" % (drops, after))
    print("load: %d requests from 32 clients in %.2f s (%.0f/s), ListenDrops %s"
          % (32 * per_client, elapsed, 32 * per_client / elapsed,
             "unchanged" if drops is not None else "not checked (the host's network)"))

    def failed_then_served(name, data, expected_status, expected_line, shut=True):
        answer = [None]
        # The answer of a failed read comes when the program waits again.
        t = threading.Thread(target=lambda: answer.__setitem__(0, qbxprog.raw_exchange(port, data, shut)))
        t.start()
        if expected_line is not None and norm(p.line()) != expected_line:
            p.fail("%s: program line %r, expected %r" % (name, p.seen[-1], expected_line))
        t.join(BOUND)
        if status_line(answer[0] or b"") != expected_status:
            p.fail("%s answered %r, expected %s" % (name, answer[0], expected_status))
        a = get(port, "/next")
        if not a.endswith(b"/next"):
            p.fail("after %s the next request was answered %r (program lines %r)" % (name, a, p.seen))

    # Bodies cut short and malformed requests are answered by the listener.
    failed_then_served("no body byte", post + b"Content-Length: 5\r\n\r\n", "HTTP/1.1 400 Bad request", None)
    failed_then_served("2 of 5 body bytes", post + b"Content-Length: 5\r\n\r\nab", "HTTP/1.1 400 Bad request", None)
    failed_then_served("chunked body without its last chunk", post + b"Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n",
                       "HTTP/1.1 400 Bad request", None)
    failed_then_served("two lengths", post + b"Content-Length: 1\r\nContent-Length: 2\r\n\r\nab",
                       "HTTP/1.1 400 Bad request", None, shut=False)
    failed_then_served("HTTP/2.0", b"GET / HTTP/2.0\r\nHost: x\r\n\r\n", "HTTP/1.1 505 HTTP Version Not Supported",
                       None, shut=False)
    failed_then_served("body over QBXWSMAXREQUEST", post + b"Content-Length: 11000000\r\n\r\n",
                       "HTTP/1.1 413 Request Entity Too Larger", None, shut=False)
    failed_then_served("charset", post + b"Content-Type: application/json; charset=us-ascii\r\nContent-Length: 4\r\n\r\n"
                       b"\"\xc3\xa9\"", "HTTP/1.1 400 Bad request", "read -15552", shut=False)
    failed_then_served("HEAD answered with a text", b"HEAD /head HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 200 OK",
                       "send -15555", shut=False)
    failed_then_served("NUL in the path", b"GET /a%00b HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 400 Bad request",
                       "wait -15565", shut=False)

    # "Expect: 100-continue" with a large body.
    body = b"z" * (2 * 1024 * 1024)
    s = socket.create_connection(("127.0.0.1", port), timeout=BOUND)
    s.sendall(post + b"Expect: 100-continue\r\nContent-Length: %d\r\n\r\n" % len(body))
    if s.recv(4096) != b"HTTP/1.1 100 Continue\r\n\r\n":
        p.fail("no 100 Continue before a large body")
    s.sendall(body)
    answer = qbxprog.read_to_end(s)
    # The echo may come in chunks: their sizes hold no "z".
    if status_line(answer) != "HTTP/1.1 200 OK" or answer.count(b"z") != len(body):
        p.fail("large body after 100 Continue answered %r" % answer[:200])

    stop(p, port)
    # The program printed only the lines this driver expected: "wait -15565"
    # only for the NUL path, never "Request in progress".
    waits = [norm(l) for l in p.seen if l.startswith("wait")]
    if waits != ["wait -15565"]:
        p.fail("failed waits %r" % waits)

    # Three waiting clients at most (the profile): clients holding half a
    # head, one more connected just before each normal request, never cost
    # a normal request its answer; the half heads make the room.
    profile = os.path.join(work, "three.profile")
    with open(profile, "w") as f:
        f.write('http.global.server.maxconnections = "3"\n')
    p = qbxprog.Program("wsload", [qbxrun, module], dict(env, QBXPROFILE=profile), work)
    port = p.port()
    halves = []
    for i in range(20):
        h = socket.create_connection(("127.0.0.1", port), timeout=BOUND)
        h.sendall(b"GET /half HTTP/1.1\r\n")
        halves.append(h)
        a = get(port, "/full%d" % i)
        if status_line(a) != "HTTP/1.1 200 OK" or not a.endswith(b"/full%d" % i):
            p.fail("normal request %d among half heads answered %r" % (i, a))
    for h in halves:
        h.close()
    stop(p, port)

    # The program's end waits for the answers still on their way: a client
    # that has read nothing of its 8 MB echo (more than the socket's queues
    # hold) when the program ends (its normal end after "/stop", or SIGTERM)
    # still gets every byte, and the process ends once it has.
    huge = b"z" * (8 * 1024 * 1024)
    for how in ("end", "SIGTERM"):
        # The SIGTERM's end gives the answers the head time-out: a long one
        # here, so a busy machine's slow reading still counts as steady.
        p, port, reader = echo_unread(qbxrun, module, dict(env, QBXWSHEADERTIMEOUT="60"), work, huge, how)
        if how == "end":
            get(port, "/stop")
            if p.line() != "stopped":
                p.fail("no stop line; seen %r" % p.seen)
        else:
            p.proc.send_signal(signal.SIGTERM)
        echo = qbxprog.read_to_end(reader)
        if status_line(echo) != "HTTP/1.1 200 OK" or echo.count(b"z") != len(huge) or not echo.endswith(b"\r\n0\r\n\r\n"):
            p.fail("%s: the unread echo arrived with %d bytes, %d z" % (how, len(echo), echo.count(b"z")))
        rc = p.proc.wait(timeout=BOUND)
        if how == "end" and rc != 0:
            p.fail("exit status %d" % rc)
        print("program %s: the unread 8 MB echo arrived whole, exit status %d" % (how, rc))

    # A SIGTERM's end is bounded: a client taking its 8 MB echo steadily but
    # slowly (16 KB/s, above the minimum rate; it would need more than eight
    # minutes) holds the process no longer than the head time-out (2 s), and
    # the cut echo ends with a reset, never a clean close.
    p, port, reader = echo_unread(qbxrun, module, dict(env, QBXWSHEADERTIMEOUT="2"), work, huge, "slow reader")
    got = [0]
    reset = [False]

    def slow():
        try:
            while True:
                chunk = reader.recv(4096)
                if not chunk:
                    break
                got[0] += len(chunk)
                time.sleep(0.25)
        except ConnectionResetError:
            reset[0] = True
        except OSError:
            pass

    t = threading.Thread(target=slow)
    t.start()
    p.proc.send_signal(signal.SIGTERM)
    try:
        p.proc.wait(timeout=BOUND)
    except subprocess.TimeoutExpired:
        p.fail("SIGTERM: the process still runs beside a slow reader")
    # The process ended while the reader was still taking its echo (the
    # system may still deliver what the socket had queued: not waited for).
    reading = t.is_alive()
    # The reader takes what its buffer still holds, then meets the reset.
    t.join(BOUND)
    if t.is_alive():
        reader.shutdown(socket.SHUT_RDWR)
        t.join()
        p.fail("SIGTERM: the slow reader's connection did not end")
    reader.close()
    if not reading or got[0] >= len(huge):
        p.fail("SIGTERM: the slow reader got the whole echo before the process ended")
    if not reset[0]:
        p.fail("SIGTERM: the cut echo ended with a clean close (%d bytes), not a reset" % got[0])
    print("program SIGTERM beside a slow reader: ended within the head time-out, the cut echo reset")

    # A client that takes 1 MB of its 8 MB echo at once and stops is dropped
    # with a reset within twice the write time-out (2 s here) of its last
    # byte, though what it took would buy it hours at the minimum rate; a
    # normal client is answered meanwhile.
    p, port, reader = echo_unread(qbxrun, module, dict(env, QBXWSWRITETIMEOUT="2"), work, huge, "stopped reader")
    taken = 0
    while taken < 1024 * 1024:
        chunk = reader.recv(65536)
        if not chunk:
            p.fail("stopped reader: the echo ended after %d bytes" % taken)
        taken += len(chunk)
    stopped = time.monotonic()
    if not get(port, "/beside").endswith(b"/beside"):
        p.fail("stopped reader: the normal client beside it was not answered")
    # Waits, reading nothing more, until the connection ends; a reset
    # leaves its error on the socket.
    ended = select.poll()
    ended.register(reader, 0)
    ended.poll(BOUND * 1000)
    after = time.monotonic() - stopped
    reset = reader.getsockopt(socket.SOL_SOCKET, socket.SO_ERROR) == errno.ECONNRESET
    # Twice the write time-out, and six seconds for a loaded machine or an
    # instrumented build (the 1 MB taken would buy it 17 minutes).
    if not reset or after > 2 * 2 + 6:
        p.fail("stopped reader: %s %.1f s after it stopped" % ("reset" if reset else "closed", after))
    reader.close()
    stop(p, port)
    print("a reader that stopped after 1 MB: reset %.1f s after it stopped" % after)
    print("wsload: ok")


if __name__ == "__main__":
    qbxprog.run(main)
