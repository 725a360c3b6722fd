"""Drives comservice.qasm: assembles it, runs it with qbxrun as an HTTP server
on 127.0.0.1 (QBXAPPSERVER=0: a port of the system's choice, which the program
prints as "port N"), sends it one request of each kind with curl and Python's
http.client, checks the answers (cookies read by http.cookies, the multipart
answer by email.parser), then compares the program's own output with the
golden file. TMPDIR is a fresh folder: the file of a received part is gone
once its request is released, the file readFileRequest made stays.

Usage: comservice_driver.py QBXASM QBXRUN SOURCE GOLDEN WORK
(without QBXLDPATH: com.so is the installed one of QBXRUN's installation)
"""
import email.parser
import email.policy
import http.client
import http.cookies
import os
import shutil
import subprocess
import sys

import qbxprog


def fail(text):
    print("FAIL: " + text, file=sys.stderr)
    sys.exit(1)


def expect(what, got, wanted):
    if got != wanted:
        fail("%s: got %r, expected %r" % (what, got, wanted))


def curl(port, path, *args):
    """The answer as curl saw it: status line and headers, then the body."""
    out = subprocess.run(["curl", "-s", "-i", "--max-time", "60", *args, "http://127.0.0.1:%d%s" % (port, path)],
                         check=True, capture_output=True).stdout
    head, _, body = out.partition(b"\r\n\r\n")
    return head.decode("latin-1"), body


def ask(port, method, path, body=None, headers=None):
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
    c.request(method, path, body=body, headers=headers or {})
    r = c.getresponse()
    data = r.read()
    c.close()
    return r, data


def raw(port, request):
    """The answer's head and body as the socket gave them, read until the close."""
    head, _, body = qbxprog.raw_exchange(port, request, shut=False).partition(b"\r\n\r\n")
    return head.decode("latin-1").split("\r\n"), body


def stored(tmp):
    """The contents of the files under the temporary folder, sorted."""
    found = []
    for folder, _, names in os.walk(tmp):
        for name in names:
            with open(os.path.join(folder, name), "rb") as f:
                found.append(f.read())
    return sorted(found)


def main():
    qbxasm, qbxrun, source, golden, work = sys.argv[1:6]
    os.makedirs(work, exist_ok=True)
    module = os.path.join(work, "comservice.42m")
    subprocess.run([qbxasm, "-o", module, source], check=True)
    # A fresh temporary folder: the files the program leaves there are checked.
    tmp = os.path.join(work, "tmp")
    shutil.rmtree(tmp, ignore_errors=True)
    os.makedirs(tmp)
    env = dict(os.environ, QBXAPPSERVER="0", TMPDIR=tmp)
    env.pop("QBXLDPATH", None)
    program = subprocess.Popen([qbxrun, module], cwd=work, env=env, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE)
    try:
        first = program.stdout.readline().decode()
        if not first.startswith("port "):
            fail("no port line: %r %r" % (first, program.stderr.read()))
        port = int(first.split()[1])

        # Query, headers, cookies; a header with CR/LF refused; one answer only.
        head, body = curl(port, "/query?a=1&b&c=x%3Dy", "-H", "X-One: 1", "-H", "Cookie: k=v")
        expect("query status", head.splitlines()[0], "HTTP/1.1 200 OK")
        expect("query body", body, b"query read")
        if "X-Good: ok" not in head or "X-Injected" in head or "X-Bad" in head:
            fail("query headers: " + head)

        # A form body; the Set-Cookie headers as http.cookies reads them.
        head, body = curl(port, "/form", "--data-binary", "a=x%26y&b=1+2")
        expect("form status", head.splitlines()[0], "HTTP/1.1 204 No Content")
        seen = []
        for line in head.splitlines():
            if line.lower().startswith("set-cookie:"):
                jar = http.cookies.SimpleCookie()
                jar.load(line.split(":", 1)[1].strip())
                for name, m in jar.items():
                    seen.append((name, m.value, m["path"], bool(m["expires"]), bool(m["httponly"]),
                                 bool(m["secure"]), m["samesite"]))
        expect("cookies", seen, [("a", "1", "/p", False, True, True, "Strict"),
                                 ("b", "two", "", True, False, False, "Lax")])

        # Text, XML, file and BYTE bodies, each sent back.
        r, data = ask(port, "POST", "/text", b"hello", {"Content-Type": "text/plain"})
        expect("text", (r.status, r.reason, data), (201, "Made", b"hello"))
        r, data = ask(port, "POST", "/xml", b"<r><a>1</a></r>", {"Content-Type": "application/xml"})
        expect("xml type", r.getheader("Content-Type").split(";")[0], "text/xml")
        if b"<r><a>1</a></r>" not in data:
            fail("xml body: %r" % data)
        head, body = curl(port, "/file", "-H", "Content-Type: application/pdf",
                          "-H", 'Content-Disposition: attachment; filename="../../x.pdf"',
                          "--data-binary", "%PDF-bytes")
        expect("file body", body, b"%PDF-bytes")
        if "x.pdf" in head:
            fail("the client's file name was used: " + head)
        r, data = ask(port, "PUT", "/data", b"\x00\x01bin", {"Content-Type": "application/octet-stream"})
        expect("data", (r.getheader("Content-Type"), data), ("application/octet-stream", b"\x00\x01bin"))

        # A multipart answer read by email.parser.
        r, data = ask(port, "GET", "/multipart")
        message = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(
            b"Content-Type: " + r.getheader("Content-Type").encode() + b"\r\n\r\n" + data)
        parts = [(p.get_content_type(), p.get("Content-ID"), p.get_payload(decode=True)) for p in message.iter_parts()]
        expect("parts", parts, [("text/plain", None, b"root part"), ("text/plain", "<p2>", b"second part")])
        # The same answer to a HEAD: no byte of the body, and no length
        # field rather than a length of 0.
        head, body = raw(port, b"HEAD /multipart HTTP/1.1\r\nHost: x\r\n\r\n")
        expect("head of the multipart answer", (head[0], body), ("HTTP/1.1 200 OK", b""))
        expect("its length", [f for f in head if f.lower().startswith("content-length:")], [])
        # A 204 answer drops the program's text, and its length.
        head, body = raw(port, b"GET /nocontent HTTP/1.1\r\nHost: x\r\n\r\n")
        expect("no content", (head[0], body), ("HTTP/1.1 204 No Content", b""))
        if any(f.lower().startswith(("content-length:", "transfer-encoding:")) for f in head):
            fail("a length field on a 204: %r" % head)

        # Parts by Content-ID: "p1" matches no part (the header says "<p1>").
        # The attachment (every part after the root of a related body has its
        # Content-ID) is stored in a file, which goes with the request.
        parts = (b"--XB\r\nContent-Type: text/plain\r\n\r\nroot\r\n"
                 b"--XB\r\nContent-Type: text/plain\r\nContent-ID: <p1>\r\n\r\none\r\n"
                 b"--XB\r\nContent-Type: application/octet-stream\r\nContent-ID: <a1>\r\n"
                 b"Content-Disposition: attachment; filename=\"a.bin\"\r\n\r\n" + b"\x01" * 5000 + b"\r\n--XB--\r\n")
        r, data = ask(port, "POST", "/parts", parts, {"Content-Type": "multipart/related; boundary=XB"})
        expect("parts by id", r.status, 204)
        # A folder opens but cannot be read: the answer is never completed,
        # and curl says so.
        got = subprocess.run(["curl", "-s", "--max-time", "60", "http://127.0.0.1:%d/folder" % port],
                             capture_output=True)
        if got.returncode == 0:
            fail("the folder was answered: %r" % got.stdout)
        # The request of the parts is released (the program took the next
        # one): only the file readFileRequest made is left.
        expect("files after the parts", stored(tmp), [b"%PDF-bytes"])

        r, data = ask(port, "GET", "/stop")
        expect("stop", r.status, 200)
        out, err = program.communicate(timeout=120)
    finally:
        if program.poll() is None:
            program.kill()
            program.wait()
    if program.returncode != 0 or err:
        fail("qbxrun ended with %d: %s" % (program.returncode, err.decode(errors="replace")))
    with open(golden, "rb") as f:
        expect("program output", out.decode(), f.read().decode())
    expect("files after the program", stored(tmp), [b"%PDF-bytes"])
    print("ok")


main()
