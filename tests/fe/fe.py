"""Scripted front end: speaks the front-end protocol to a runtime over a unix
socket, TCP on 127.0.0.1, a connection to the runtime's --gui-listen port, or
the runtime's standard input and output (QBXGUI=2). It answers the runtime's
"meta Connection" line with a configurable "meta Client" line, switches to
framed messages (with persistent zlib streams and Z_SYNC_FLUSH) when the
answer asks for them, keeps a mirror of the tree from the om lines (plain and
JSON), sends events and control messages, and keeps a transcript."""

import json
import os
import shutil
import select
import socket
import struct
import subprocess
import sys
import time
import traceback
import zlib

AUI, PING, INTR, CLOSEAPP, FILE_TRANSFER = 1, 2, 3, 4, 5
FT_PUSH_REQ, FT_GET_REQ, FT_BODY, FT_EOF, FT_STATUS, FT_ACKFT_REQ = 1, 2, 3, 4, 5, 6
FT_NAMES = {1: "PUSH_REQ", 2: "GET_REQ", 3: "BODY", 4: "EOF", 5: "STATUS", 6: "ACKFT_REQ"}
FT_OK, FT_SOURCE = 0, 4
FT_CHUNK = 32000
# Every wait here ends on what the runtime sends or does; this bound only
# ends a wait whose event never came. It is generous: the machine may be many
# times slower than usual.
BOUND = 120


class ProtocolError(Exception):
    pass


def client_line(**pairs):
    """A "meta Client" answer; values are quoted with backslash escapes."""
    body = " ".join('{%s "%s"}' % (k, str(v).replace("\\", "\\\\").replace('"', '\\"')) for k, v in pairs.items())
    return "meta Client {%s}" % body


# ---- plain om lines

def tokenize(text):
    """Tokens of a plain om or meta line: braces, words, numbers, strings."""
    out, i, n = [], 0, len(text)
    while i < n:
        c = text[i]
        if c in " \t\r\n":
            i += 1
        elif c in "{}":
            out.append(c)
            i += 1
        elif c == '"':
            i += 1
            s = []
            while i < n and text[i] != '"':
                if text[i] == "\\" and i + 1 < n:
                    i += 1
                    s.append("\n" if text[i] == "n" else text[i])
                else:
                    s.append(text[i])
                i += 1
            if i >= n:
                raise ProtocolError("unterminated string in %r" % text)
            i += 1
            out.append(("s", "".join(s)))
        else:
            j = i
            while j < n and text[j] not in ' \t\r\n{}"':
                j += 1
            out.append(("w", text[i:j]))
            i = j
    return out


class Tokens:
    def __init__(self, text):
        self.t = tokenize(text)
        self.i = 0

    def next(self):
        if self.i >= len(self.t):
            raise ProtocolError("line ends early")
        tok = self.t[self.i]
        self.i += 1
        return tok

    def expect(self, what):
        tok = self.next()
        if tok != what:
            raise ProtocolError("expected %r, got %r" % (what, tok))

    def value(self):
        tok = self.next()
        if tok in ("{", "}"):
            raise ProtocolError("value expected, got %r" % (tok,))
        return tok[1]

    def peek(self):
        return self.t[self.i] if self.i < len(self.t) else None


def parse_attrs(tk):
    tk.expect("{")
    attrs = {}
    while tk.peek() == "{":
        tk.next()
        name = tk.value()
        attrs[name] = tk.value()
        tk.expect("}")
    tk.expect("}")
    return attrs


def parse_node(tk):
    tag = tk.value()
    nid = int(tk.value())
    attrs = parse_attrs(tk)
    children = []
    tk.expect("{")
    while tk.peek() == "{":
        tk.next()
        children.append(parse_node(tk))
        tk.expect("}")
    tk.expect("}")
    return {"tag": tag, "id": nid, "attrs": attrs, "children": children}


def parse_om(line):
    """(number, records) of an om line; records are ("a", parent, node), ("u", id, attrs), ("r", id)."""
    if line.startswith("["):
        data = json.loads(line)
        if data[0] != "om":
            raise ProtocolError("not an om line: %r" % line)
        recs = []
        for r in data[2]:
            if r[0] == "a":
                recs.append(("a", r[1], json_node(r[2:])))
            elif r[0] == "u":
                recs.append(("u", r[1], {k: jtext(v) for k, v in r[2].items()}))
            elif r[0] == "r":
                recs.append(("r", r[1]))
            else:
                raise ProtocolError("unknown record %r" % (r,))
        return data[1], recs
    tk = Tokens(line)
    if tk.value() != "om":
        raise ProtocolError("not an om line: %r" % line)
    number = int(tk.value())
    tk.expect("{")
    recs = []
    while tk.peek() == "{":
        tk.next()
        kind = tk.value()
        if kind == "an":
            parent = int(tk.value())
            recs.append(("a", parent, parse_node(tk)))
        elif kind == "un":
            nid = int(tk.value())
            recs.append(("u", nid, parse_attrs(tk)))
        elif kind == "rn":
            recs.append(("r", int(tk.value())))
        else:
            raise ProtocolError("unknown record %r" % kind)
        tk.expect("}")
    tk.expect("}")
    if tk.peek() is not None:
        raise ProtocolError("text after the om line: %r" % line)
    return number, recs


def jtext(v):
    return "" if v is None else str(v)


def json_node(parts):
    tag, nid, attrs, children = parts
    return {"tag": tag, "id": nid, "attrs": {k: jtext(v) for k, v in attrs.items()},
            "children": [json_node(c) for c in children]}


class Mirror:
    """The front end's copy of the tree, built from om records."""

    def __init__(self):
        self.nodes = {}
        self.root = None

    def _add(self, parent, node):
        n = {"tag": node["tag"], "id": node["id"], "attrs": dict(node["attrs"]), "children": [], "parent": parent}
        if node["id"] in self.nodes:
            raise ProtocolError("node %d added twice" % node["id"])
        self.nodes[node["id"]] = n
        if parent is None:
            self.root = n
        else:
            self.nodes[parent]["children"].append(n)
        for c in node["children"]:
            self._add(node["id"], c)

    def _remove(self, nid):
        n = self.nodes.pop(nid)
        for c in list(n["children"]):
            self._remove(c["id"])
        if n["parent"] is not None and n["parent"] in self.nodes:
            self.nodes[n["parent"]]["children"].remove(n)
        if n is self.root:
            self.root = None

    def apply(self, records):
        for r in records:
            if r[0] == "a":
                parent = r[1] if r[2]["id"] != 0 else None
                if parent is not None and parent not in self.nodes:
                    raise ProtocolError("parent %d unknown" % parent)
                self._add(parent, r[2])
            elif r[0] == "u":
                if r[1] not in self.nodes:
                    raise ProtocolError("update of unknown node %d" % r[1])
                self.nodes[r[1]]["attrs"].update(r[2])
            else:
                if r[1] not in self.nodes:
                    raise ProtocolError("removal of unknown node %d" % r[1])
                self._remove(r[1])

    def find(self, tag, **attrs):
        for n in self.nodes.values():
            if n["tag"] == tag and all(n["attrs"].get(k) == v for k, v in attrs.items()):
                return n
        return None


def quote(v):
    return str(v).replace("\\", "\\\\").replace('"', '\\"')


def counted_name(raw):
    """A name whose counted length includes its closing NUL."""
    if not raw.endswith(b"\0"):
        raise ProtocolError("name without NUL: %r" % raw)
    return raw[:-1].decode("utf-8")


def event_line(tag, number=1, **attrs):
    """One event line holding one event node."""
    a = "".join('{%s "%s"}' % (k, str(v).replace("\\", "\\\\").replace('"', '\\"')) for k, v in attrs.items())
    return "event _om %d {} {{%s 0 {%s} {}}}" % (number, tag, a)


# ---- transports

class Channel:
    """Bytes in and out: a socket, or the pipes of a child process."""

    def __init__(self, sock=None, rfile=None, wfile=None):
        self.sock, self.rfile, self.wfile = sock, rfile, wfile

    def send(self, data):
        if self.sock is not None:
            self.sock.sendall(data)
        else:
            self.wfile.write(data)
            self.wfile.flush()

    def recv(self, timeout):
        fd = self.sock if self.sock is not None else self.rfile
        r, _, _ = select.select([fd], [], [], timeout)
        if not r:
            raise ProtocolError("nothing arrived within %s seconds" % timeout)
        if self.sock is not None:
            return self.sock.recv(65536)
        return os.read(self.rfile.fileno(), 65536)

    def close(self):
        if self.sock is not None:
            self.sock.close()
        elif self.wfile is not None:
            self.wfile.close()


class FrontEnd:
    def __init__(self, channel, transcript=None, timeout=BOUND):
        self.ch = channel
        self.buf = b""
        self.framed = False
        self.zin = self.zout = None
        self.timeout = timeout
        self.transcript = transcript if transcript is not None else []
        self.mirror = Mirror()
        self.json = False
        self.lines = []  # AUI lines received, not yet taken
        # File transfer: the front end's files by name, transfers it receives
        # (id -> [name, data]), every BODY length and every STATUS seen.
        self.files = {}
        self.receiving = {}
        self.chunks = []
        self.statuses = []
        # Front calls: (module, name) -> answer; see answer_function_calls.
        self.calls = {}
        self.event_number = 0

    def log(self, direction, text):
        self.transcript.append("%s %s" % (direction, text))

    # -- receiving
    def _fill(self):
        data = self.ch.recv(self.timeout)
        if not data:
            raise EOFError("the runtime closed the connection")
        self.buf += data

    def _take(self, n):
        while len(self.buf) < n:
            self._fill()
        out, self.buf = self.buf[:n], self.buf[n:]
        return out

    def read_message(self):
        wire, size, mtype = struct.unpack(">IIB", self._take(9))
        body = self._take(wire) if wire else b""
        if self.zin is not None and wire:
            body = self.zin.decompress(body)
            if len(body) != size:
                raise ProtocolError("inflated %d bytes, header says %d" % (len(body), size))
        elif len(body) != size:
            raise ProtocolError("lengths differ")
        return mtype, body

    def read_line(self):
        """The next protocol line (without its line feed)."""
        if self.lines:
            return self.lines.pop(0)
        if self.framed:
            while True:
                mtype, body = self.read_message()
                if mtype == AUI:
                    text = body.decode("utf-8", "replace")
                    if not text.endswith("\n"):
                        raise ProtocolError("AUI body without line feed")
                    self.log("<", text[:-1])
                    return text[:-1]
                if mtype == FILE_TRANSFER:
                    self.file_transfer(body)
                    continue
                self.log("<", "message type %d" % mtype)
        while b"\n" not in self.buf:
            self._fill()
        line, self.buf = self.buf.split(b"\n", 1)
        text = line.decode("utf-8", "replace")
        self.log("<", text)
        return text

    def expect_om(self):
        """Reads one om line, applies it to the mirror and returns (number, records)."""
        line = self.read_line()
        number, records = parse_om(line)
        self.mirror.apply(records)
        return number, records, line

    def expect_closed(self):
        try:
            while True:
                self._fill()
        except EOFError:
            return True
        except (ConnectionResetError, ProtocolError):
            return True

    # -- sending
    def send_raw(self, data):
        self.ch.send(data)

    def send_message(self, mtype, body=b""):
        if self.zout is not None and body:
            wire = self.zout.compress(body) + self.zout.flush(zlib.Z_SYNC_FLUSH)
        else:
            wire = body
        self.ch.send(struct.pack(">IIB", len(wire), len(body), mtype) + wire)

    def send_line(self, text):
        self.log(">", text)
        data = (text + "\n").encode("utf-8")
        if self.framed:
            self.send_message(AUI, data)
        else:
            self.ch.send(data)

    def send_event(self, tag, **attrs):
        self.send_line(event_line(tag, **attrs))

    # -- file transfer
    def send_ft(self, subtype, tid, payload=b""):
        self.log(">", "FILE_TRANSFER %s %d %d" % (FT_NAMES[subtype], tid, len(payload)))
        self.send_message(FILE_TRANSFER, struct.pack(">BI", subtype, tid) + payload)

    def file_transfer(self, body):
        """One FILE_TRANSFER message from the runtime, answered as a front end would."""
        if len(body) < 5:
            raise ProtocolError("FILE_TRANSFER body of %d bytes" % len(body))
        subtype, tid = struct.unpack(">BI", body[:5])
        rest = body[5:]
        self.log("<", "FILE_TRANSFER %s %d %d" % (FT_NAMES.get(subtype, subtype), tid, len(rest)))
        if subtype == FT_PUSH_REQ:
            size, nlen = struct.unpack(">II", rest[:8])
            name = counted_name(rest[8:8 + nlen])
            self.receiving[tid] = [name, b"", size]
            self.send_ft(FT_ACKFT_REQ, tid, struct.pack(">I", len(name) + 1) + name.encode() + b"\0")
        elif subtype == FT_BODY:
            if tid not in self.receiving:
                raise ProtocolError("BODY for unknown transfer %d" % tid)
            self.chunks.append(len(rest))
            self.receiving[tid][1] += rest
        elif subtype == FT_EOF:
            name, data, size = self.receiving.pop(tid)
            if len(data) != size:
                raise ProtocolError("%s: %d bytes received, PUSH_REQ said %d" % (name, len(data), size))
            self.files[name] = data
            self.send_ft(FT_STATUS, tid, struct.pack(">I", FT_OK))
        elif subtype == FT_GET_REQ:
            (nlen,) = struct.unpack(">I", rest[:4])
            name = counted_name(rest[4:4 + nlen])
            if name not in self.files:
                self.send_ft(FT_STATUS, tid, struct.pack(">I", FT_SOURCE))
                return
            self.send_ft(FT_ACKFT_REQ, tid, struct.pack(">I", len(name) + 1) + name.encode() + b"\0")
            data = self.files[name]
            for i in range(0, len(data), FT_CHUNK):
                self.send_ft(FT_BODY, tid, data[i:i + FT_CHUNK])
            self.send_ft(FT_EOF, tid)
        elif subtype == FT_STATUS:
            self.statuses.append((tid, struct.unpack(">I", rest[:4])[0]))
        else:
            raise ProtocolError("unexpected FILE_TRANSFER subtype %d" % subtype)

    # -- front calls
    def answer_function_calls(self):
        """Answers each FunctionCall node of the mirror not answered yet from the table self.calls:
        (module, name) -> dict(result=, errorMessage=, returns=[value or None for NULL]), or a function
        of the front end and the parameter values giving that dict."""
        for n in sorted(self.mirror.nodes.values(), key=lambda n: n["id"]):
            # marked on the node itself: the runtime reuses the ids of removed nodes
            if n["tag"] != "FunctionCall" or n.get("answered"):
                continue
            n["answered"] = True
            key = (n["attrs"].get("moduleName"), n["attrs"].get("name"))
            if key not in self.calls:
                raise ProtocolError("no answer for the front call %r" % (key,))
            ans = self.calls[key]
            if callable(ans):  # an answer worked out from the parameters
                ans = ans(self, [c["attrs"].get("value") for c in n["children"]])
            attrs = {"result": ans.get("result", 0)}
            if "errorMessage" in ans:
                attrs["errorMessage"] = ans["errorMessage"]
            rets = "".join("{FunctionCallReturn %d {%s} {}}" % (
                i + 1, '{isNull "1"}' if v is None else '{value "%s"}' % quote(v))
                for i, v in enumerate(ans.get("returns", [])))
            self.event_number += 1
            self.send_line("event _om %d {} {{FunctionCallEvent 0 {%s} {%s}}}" % (
                self.event_number, "".join('{%s "%s"}' % (k, quote(v)) for k, v in attrs.items()), rets))

    def serve(self):
        """Reads om lines, answering front calls, until the runtime's last line {{rn 0}}."""
        while True:
            number, records, line = self.expect_om()
            if ("r", 0) in records:
                return
            self.answer_function_calls()

    # -- the handshake
    def handshake(self, answer, framed=None, compressed=None, prefiletransfer=False):
        """Reads the meta Connection line, answers, and switches the transport as the answer asks."""
        hello = self.read_line()
        if not hello.startswith("meta Connection "):
            raise ProtocolError("expected meta Connection, got %r" % hello)
        if prefiletransfer:
            self.send_line("filetransfer")
            back = self.read_line()
            if back != "filetransfer":
                raise ProtocolError("expected filetransfer, got %r" % back)
            self.framed = True
        self.send_line(answer)
        pairs = dict(meta_pairs(answer))
        if framed is None:
            framed = pairs.get("encapsulation", "0") != "0" and pairs.get("name") is not None
        if compressed is None:
            compressed = framed and pairs.get("compression") == "zlib" and "{compression \"zlib\"}" in hello
        self.framed = framed
        if compressed:
            self.zin = zlib.decompressobj()
            self.zout = zlib.compressobj(3)
        self.json = pairs.get("json", "0") != "0"
        return hello


def meta_pairs(line):
    tk = tokenize(line)
    out = []
    i = 2
    while i < len(tk):
        if tk[i] in ("{", "}"):
            i += 1
            continue
        if i + 1 < len(tk) and tk[i][0] == "w" and tk[i + 1] not in ("{", "}"):
            out.append((tk[i][1], tk[i + 1][1]))
            i += 2
        else:
            i += 1
    return out


# ---- starting the runtime

class Runtime:
    """A qbxrun child running the scenario program with FE_ACTIONS."""

    def __init__(self, actions, env=None, pipes=False, args=()):
        e = dict(os.environ)
        e.update(env or {})
        e["FE_ACTIONS"] = ";".join(actions)
        cmd = [os.environ["FE_QBXRUN"], "-e", "feext"] + list(args) + [os.environ["FE_PROGRAM"]]
        self.proc = subprocess.Popen(cmd, env=e, stdin=subprocess.PIPE if pipes else subprocess.DEVNULL,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.err_head = b""

    def wait_for_line(self, text, timeout=BOUND):
        """Reads the runtime's standard error until a whole line starting with TEXT has come; False when
        the error output ends or the bound passes first. What was read is kept for finish()."""
        fd = self.proc.stderr.fileno()
        deadline = time.time() + timeout
        while not any(l.startswith(text.encode()) for l in self.err_head.split(b"\n")[:-1]):
            ready, _, _ = select.select([fd], [], [], max(0, deadline - time.time()))
            if not ready:
                return False
            chunk = os.read(fd, 65536)
            if not chunk:
                return False
            self.err_head += chunk
        return True

    def channel(self):
        return Channel(rfile=self.proc.stdout, wfile=self.proc.stdin)

    def finish(self, timeout=BOUND):
        try:
            out, err = self.proc.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            out, err = self.proc.communicate()
            err = self.err_head + err
            raise ProtocolError("the runtime did not end:\n" + err.decode("utf-8", "replace"))
        err = self.err_head + err
        return self.proc.returncode, out.decode("utf-8", "replace"), err.decode("utf-8", "replace")


def start_program(sock, prog, env=None, options=(), args=(), cwd=None):
    """qbxrun with OPTIONS on the module PROG with ARGS, QBXSERVER naming the unix socket SOCK (and the
    settings ENV), the socket listened on first. Returns (listener, Runtime)."""
    listener = listen_unix(sock)
    e = dict(os.environ, QBXSERVER="unix://" + sock)
    e.update(env or {})
    rt = Runtime.__new__(Runtime)
    rt.proc = subprocess.Popen([os.environ["FE_QBXRUN"]] + list(options) + [prog] + list(args), env=e, cwd=cwd,
                               stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    rt.err_head = b""
    return listener, rt


def serve_program(sock, prog, script, answer, env=None, options=(), args=(), before=None, hs=None):
    """start_program, then the front end takes the connection: before(front end), when given, ahead of
    the handshake with the client line ANSWER (a dict; HS the handshake's options), whose result is kept
    as the front end's hello, script(front end) after it. A failure is raised with the program's output
    and the transcript. Returns (front end, status, out, err)."""
    listener, rt = start_program(sock, prog, env, options, args)
    f = None
    try:
        f = FrontEnd(accept(listener, runtime=rt))
        f.runtime = rt
        if before:
            before(f)
        f.hello = f.handshake(client_line(**answer), **(hs or {}))
        script(f)
    except Exception:
        status, out, err = rt.finish()
        raise AssertionError(traceback.format_exc() + "\nstdout:\n" + out + "\nstderr:\n" + err +
                             ("\ntranscript:\n" + "\n".join(f.transcript) if f else ""))
    finally:
        listener.close()
    status, out, err = rt.finish()
    return f, status, out, err


def listen_unix(path):
    if os.path.exists(path):
        os.unlink(path)
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.bind(path)
    s.listen(1)
    return s


def listen_tcp(port):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("127.0.0.1", port))
    s.listen(1)
    return s


def accept(listener, timeout=BOUND, runtime=None):
    """The runtime's connection. With RUNTIME (a Runtime), a runtime that ends before it connects ends
    the wait at once (its pidfd is watched beside the listener)."""
    watched = [listener]
    ended = os.pidfd_open(runtime.proc.pid) if runtime is not None else None
    if ended is not None:
        watched.append(ended)
    try:
        ready, _, _ = select.select(watched, [], [], timeout)
    finally:
        if ended is not None:
            os.close(ended)
    if listener not in ready:
        raise ProtocolError("the runtime ended without connecting" if ready else
                            "no connection within %s seconds" % timeout)
    conn, _ = listener.accept()
    conn.settimeout(None)
    return Channel(sock=conn)


def connect_tcp(port, timeout=BOUND):
    """Connects to a port that is listened on already (the caller waited for the listener's word)."""
    return Channel(sock=socket.create_connection(("127.0.0.1", port), timeout=timeout))


def run_scenario(namespace, tmp):
    """Runs the scenario named on the command line (a function scenario_NAME of
    namespace), then removes the scenario's temporary directory."""
    name = sys.argv[1]
    try:
        namespace["scenario_" + name]()
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    print("scenario %s passed" % name)
