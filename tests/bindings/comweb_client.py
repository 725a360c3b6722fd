#!/usr/bin/env python3
"""Client of the comweb program (comweb.qasm): assembles it, runs it with
qbxrun on 127.0.0.1 (QBXAPPSERVER=0, the port it prints), and after each
request waits for the status line the program prints for it:

  -1 a ProcessServices(5) that saw no request,
   0 GET /Calc?WSDL (well-formed; checked with xmllint --schema against
     WSDL_XSD when that file is given),
  -3 a client that sends half a request line and closes,
  with --soap: SOAP 1.1 and 1.2 Add(2, 3) answered 5, a bad envelope
     answered with a fault, and a session of the stateful service Sess:
     Open answers an endpoint reference whose reference parameters are
     sealed, Use called with them (as WS-Addressing header blocks) sees the
     session's state, and the same call with a changed value is refused,
then creates the stop file and expects "stopped" and exit status 0.

Usage: comweb_client.py QBXASM QBXRUN SOURCE WORK [--soap]
The program runs without QBXLDPATH: com.so and xml.so are the installed ones
of QBXRUN's installation.
Every wait ends on a line of the program (select on its pipe); the bound
only stops a hung run.
"""
import http.client
import os
import re
import select
import socket
import subprocess
import sys
import xml.etree.ElementTree as ET

BOUND = 120  # seconds; a bound on a wait that a line normally ends


def fail(message, proc=None):
    if proc is not None:
        proc.kill()
        err = proc.stderr.read().decode(errors="replace")
        message += "\nprogram stderr:\n" + err
    sys.exit("comweb: " + message)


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

    def status(self, expected):
        """Waits for "status <expected>", skipping timeouts (-1) in between."""
        while True:
            words = self.line().split()
            if len(words) != 2 or words[0] != "status":
                fail("unexpected line %r" % " ".join(words), self.proc)
            code = int(words[1])
            if code == expected:
                return
            if code != -1:
                fail("status %d, expected %d; seen: %r" % (code, expected, self.seen), self.proc)


ENVELOPE11 = ('<?xml version="1.0"?><s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/">'
              '<s:Body><c:AddRequest xmlns:c="urn:calc"><c:a>2</c:a><c:b>3</c:b></c:AddRequest></s:Body></s:Envelope>')
ENVELOPE12 = ENVELOPE11.replace("http://schemas.xmlsoap.org/soap/envelope/", "http://www.w3.org/2003/05/soap-envelope")


def post(port, body, content_type, headers=None):
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=BOUND)
    h = {"Content-Type": content_type}
    h.update(headers or {})
    c.request("POST", "/Calc", body=body.encode(), headers=h)
    r = c.getresponse()
    data = r.read().decode()
    c.close()
    return r.status, data


WSA = "http://www.w3.org/2005/08/addressing"
SESS_ACTION = "urn:sess:SessPortType:"


def post_sess(port, operation, blocks):
    """A SOAP 1.1 request to the stateful service Sess with its addressing headers."""
    action = SESS_ACTION + operation + "Request"
    body = ('<?xml version="1.0"?><s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/" xmlns:w="%s">'
            '<s:Header><w:Action>%s</w:Action><w:To>http://127.0.0.1:%d/Sess</w:To>%s</s:Header>'
            '<s:Body><c:%sRequest xmlns:c="urn:sess"><c:u>7</c:u></c:%sRequest></s:Body></s:Envelope>'
            % (WSA, action, port, "".join(blocks), operation, operation))
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=BOUND)
    c.request("POST", "/Sess", body=body.encode(), headers={"Content-Type": "text/xml; charset=utf-8",
                                                            "SOAPAction": '"%s"' % action})
    r = c.getresponse()
    data = r.read().decode()
    c.close()
    return r.status, data


def session(port, p):
    """Opens a session of Sess and comes back to it with its reference parameters."""
    status, answer = post_sess(port, "Open", [])
    if status != 200:
        fail("Open answered %d %r" % (status, answer), p.proc)
    p.status(0)
    params = [e for rp in ET.fromstring(answer).iter("{%s}ReferenceParameters" % WSA) for e in rp]
    # Each value is sealed: its text in hexadecimal, a dot, the seal.
    texts = [(e.tag, e.text or "") for e in params]
    expected = [("{urn:sess}p1", "7".encode().hex()), ("{urn:sess}p2", "a<b & c".encode().hex())]
    if [(t, x.split(".")[0]) for t, x in texts] != expected or \
            not all(re.fullmatch(r"[0-9a-f]+\.[0-9a-f]{64}", x) for _, x in texts):
        fail("reference parameters %r" % texts, p.proc)
    for e in params:
        e.set("{%s}IsReferenceParameter" % WSA, "true")
    blocks = [ET.tostring(e, encoding="unicode") for e in params]
    status, answer = post_sess(port, "Use", blocks)
    seen = {e.tag.split("}")[-1]: e.text for e in ET.fromstring(answer).iter() if e.tag.split("}")[-1] in ("p1", "p2")}
    if status != 200 or seen != {"p1": "7", "p2": "a<b & c"}:
        fail("Use answered %d %r" % (status, answer), p.proc)
    p.status(0)
    # A value changed by the client, its seal kept: refused.
    params[0].text = "38" + params[0].text[2:]
    status, answer = post_sess(port, "Use", [ET.tostring(e, encoding="unicode") for e in params])
    if status != 500 or "InvalidAddressingHeader" not in answer:
        fail("changed reference parameter answered %d %r" % (status, answer), p.proc)
    p.status(-26)


def sum_in(answer):
    """The text of the element named r in a SOAP answer."""
    root = ET.fromstring(answer)
    for e in root.iter():
        if e.tag.split("}")[-1] == "r":
            return e.text
    return None


def main():
    if len(sys.argv) < 5:
        sys.exit(__doc__)
    qbxasm, qbxrun, source, work = sys.argv[1:5]
    soap = "--soap" in sys.argv[5:]
    os.makedirs(work, exist_ok=True)
    stop = os.path.join(work, "comweb.stop")
    if os.path.exists(stop):
        os.unlink(stop)
    module = os.path.join(work, "comweb.42m")
    subprocess.run([qbxasm, "-o", module, source], check=True)
    env = dict(os.environ, QBXAPPSERVER="0", CALC_STOP=stop)
    env.pop("QBXLDPATH", None)
    p = Program([qbxrun, module], env, work)

    words = p.line().split()
    if len(words) != 2 or words[0] != "port":
        fail("no port line: %r" % words, p.proc)
    port = int(words[1])

    # Nothing comes within ProcessServices(5): -1.
    p.status(-1)

    # The description by GET.
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=BOUND)
    c.request("GET", "/Calc?WSDL")
    r = c.getresponse()
    wsdl = r.read()
    c.close()
    if r.status != 200:
        fail("GET ?WSDL answered %d" % r.status, p.proc)
    root = ET.fromstring(wsdl)
    if root.tag != "{http://schemas.xmlsoap.org/wsdl/}definitions" or root.get("targetNamespace") != "urn:calc":
        fail("not the WSDL of Calc: %r" % wsdl[:200], p.proc)
    xsd = os.environ.get("WSDL_XSD")
    if xsd:
        path = os.path.join(work, "Calc.wsdl")
        with open(path, "wb") as f:
            f.write(wsdl)
        # Imported schemas come from a catalog beside the schema, never the network.
        catalog = os.path.join(os.path.dirname(xsd), "catalog.xml")
        lint_env = dict(os.environ, XML_CATALOG_FILES=catalog) if os.path.exists(catalog) else None
        check = subprocess.run(["xmllint", "--nonet", "--noout", "--schema", xsd, path], capture_output=True,
                               text=True, env=lint_env)
        if check.returncode != 0:
            fail("WSDL does not validate: " + check.stderr, p.proc)
    p.status(0)

    # A client that closes in the middle of its request: -3.
    s = socket.create_connection(("127.0.0.1", port), timeout=BOUND)
    s.sendall(b"POST /Calc HTTP/1.1\r\n")
    s.close()
    p.status(-3)

    if soap:
        status, answer = post(port, ENVELOPE11, "text/xml; charset=utf-8", {"SOAPAction": '""'})
        if status != 200 or sum_in(answer) != "5":
            fail("SOAP 1.1 answer %d %r" % (status, answer), p.proc)
        p.status(0)
        status, answer = post(port, ENVELOPE12, "application/soap+xml; charset=utf-8")
        if status != 200 or sum_in(answer) != "5":
            fail("SOAP 1.2 answer %d %r" % (status, answer), p.proc)
        p.status(0)
        status, answer = post(port, "<s:Envelope xmlns:s='http://schemas.xmlsoap.org/soap/envelope/'><s:Body>",
                              "text/xml; charset=utf-8", {"SOAPAction": '""'})
        if status != 500 or not re.search(r"<([A-Za-z0-9_.-]+:)?Fault[ >]", answer):
            fail("bad envelope answer %d %r" % (status, answer), p.proc)
        while True:  # the status of a failed request is a negative code
            words = p.line().split()
            if words[0] != "status" or int(words[1]) != -1:
                break
        if words[0] != "status" or int(words[1]) >= 0:
            fail("bad envelope status %r" % words, p.proc)
        session(port, p)

    open(stop, "w").close()
    while True:
        text = p.line()
        if text == "stopped":
            break
        if text.split() != ["status", "-1"] and text.split()[:1] != ["status"]:
            fail("unexpected line %r" % text, p.proc)
    try:
        rc = p.proc.wait(timeout=BOUND)
    except subprocess.TimeoutExpired:
        fail("program did not end", p.proc)
    err = p.proc.stderr.read().decode(errors="replace")
    if rc != 0 or err:
        sys.exit("comweb: exit %d, stderr %r" % (rc, err))
    print("comweb: ok (%s)" % ", ".join(x for x in p.seen if x != "status          -1"))


if __name__ == "__main__":
    try:
        main()
    finally:
        # A failed step leaves no server behind.
        for child in Program.started:
            if child.poll() is None:
                child.kill()
