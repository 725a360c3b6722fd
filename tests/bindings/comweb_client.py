#!/usr/bin/env python3
"""Client of the comweb program (comweb.qasm): assembles it, runs it with
qbxrun on 127.0.0.1 (QBXAPPSERVER=0, the port it prints), and after each
request waits for the status line the program prints for it:

  -1 a ProcessServices(5) that saw no request,
   0 GET /Calc?WSDL (well-formed; checked with xmllint --schema against
     WSDL_XSD when that file is given; the VARCHAR(10) and CHAR(3) members
     of Echo restricted to maxLength 10 and 3, their declared lengths,
     although the program runs with four bytes reserved per character),
  -3 a client that closes in the middle of its body (one that ends in the
     middle of its request line is answered 400 and never reaches the
     program),
  with --soap: Echo of ten two-byte characters and "abc" answered whole;
     SOAP 1.1 and 1.2 Add(2, 3) answered 5 (also with a text
     node past 10,000,000 bytes in a header block, and in UTF-16 of either
     byte order named "utf-16"), Add(2147483647, 1)
     answered 500 (-17), a bad envelope
     answered with a fault, and a session of the stateful service Sess:
     Open answers an endpoint reference whose reference parameters are
     sealed, Use called with them (as WS-Addressing header blocks) sees the
     session's state, and the same call with a changed value is refused;
     a SOAP 1.2 request whose action parameter names Open while its body
     is Use's gets "No operation found" (-6),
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
import socket
import subprocess
import sys
import xml.etree.ElementTree as ET

import qbxprog
from qbxprog import BOUND


ENVELOPE11 = ('<?xml version="1.0"?><s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/">'
              '<s:Body><c:AddRequest xmlns:c="urn:calc"><c:a>2</c:a><c:b>3</c:b></c:AddRequest></s:Body></s:Envelope>')
ECHO = ('<?xml version="1.0" encoding="UTF-8"?><s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/">'
        '<s:Body><c:EchoRequest xmlns:c="urn:calc"><c:s>%s</c:s><c:c>abc</c:c></c:EchoRequest></s:Body></s:Envelope>')
XSD = "http://www.w3.org/2001/XMLSchema"
ENVELOPE12 = ENVELOPE11.replace("http://schemas.xmlsoap.org/soap/envelope/", "http://www.w3.org/2003/05/soap-envelope")


def post(port, body, content_type, headers=None, path="/Calc"):
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=BOUND)
    h = {"Content-Type": content_type}
    h.update(headers or {})
    c.request("POST", path, body=body if isinstance(body, bytes) else body.encode(), headers=h)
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
        p.fail("Open answered %d %r" % (status, answer))
    p.status(0)
    params = [e for rp in ET.fromstring(answer).iter("{%s}ReferenceParameters" % WSA) for e in rp]
    # Each value is sealed: its text in hexadecimal, a dot, the seal.
    texts = [(e.tag, e.text or "") for e in params]
    expected = [("{urn:sess}p1", "7".encode().hex()), ("{urn:sess}p2", "a<b & c".encode().hex())]
    if [(t, x.split(".")[0]) for t, x in texts] != expected or \
            not all(re.fullmatch(r"[0-9a-f]+\.[0-9a-f]{64}", x) for _, x in texts):
        p.fail("reference parameters %r" % texts)
    for e in params:
        e.set("{%s}IsReferenceParameter" % WSA, "true")
    blocks = [ET.tostring(e, encoding="unicode") for e in params]
    status, answer = post_sess(port, "Use", blocks)
    seen = {e.tag.split("}")[-1]: e.text for e in ET.fromstring(answer).iter() if e.tag.split("}")[-1] in ("p1", "p2")}
    if status != 200 or seen != {"p1": "7", "p2": "a<b & c"}:
        p.fail("Use answered %d %r" % (status, answer))
    p.status(0)
    # A value changed by the client, its seal kept: refused.
    params[0].text = "38" + params[0].text[2:]
    status, answer = post_sess(port, "Use", [ET.tostring(e, encoding="unicode") for e in params])
    if status != 500 or "InvalidAddressingHeader" not in answer:
        p.fail("changed reference parameter answered %d %r" % (status, answer))
    p.status(-26)


def action_of_another(port, p):
    """SOAP 1.2: the action parameter names Open while the body (and its
    WS-Addressing action) is Use's: no operation fits, -6."""
    use, open_ = SESS_ACTION + "UseRequest", SESS_ACTION + "OpenRequest"
    body = ('<?xml version="1.0"?><s:Envelope xmlns:s="http://www.w3.org/2003/05/soap-envelope" xmlns:w="%s">'
            '<s:Header><w:Action>%s</w:Action><w:To>http://127.0.0.1:%d/Sess</w:To></s:Header>'
            '<s:Body><c:UseRequest xmlns:c="urn:sess"><c:u>7</c:u></c:UseRequest></s:Body></s:Envelope>'
            % (WSA, use, port))
    status, answer = post(port, body, 'application/soap+xml; charset=utf-8; action="%s"' % open_, path="/Sess")
    if status != 500 or "No operation found" not in answer:
        p.fail("SOAP 1.2 action of another operation answered %d %r" % (status, answer))
    p.status(-6)


def sum_in(answer, name="r"):
    """The text of the element named r (or name) in a SOAP answer."""
    root = ET.fromstring(answer)
    for e in root.iter():
        if e.tag.split("}")[-1] == name:
            return e.text
    return None


def declared_lengths(root):
    """The maxLength of each schema element named s or c, by name."""
    lengths = {}
    for e in root.iter("{%s}element" % XSD):
        if e.get("name") in ("s", "c"):
            m = e.find(".//{%s}maxLength" % XSD)
            lengths.setdefault(e.get("name"), set()).add(None if m is None else m.get("value"))
    return lengths


def main():
    qbxasm, qbxrun, source, work, options = qbxprog.arguments(__doc__)
    soap = "--soap" in options
    os.makedirs(work, exist_ok=True)
    stop = os.path.join(work, "comweb.stop")
    if os.path.exists(stop):
        os.unlink(stop)
    module = os.path.join(work, "comweb.42m")
    qbxprog.assemble(qbxasm, source, module)
    p = qbxprog.Program("comweb", [qbxrun, module], qbxprog.program_env(stop), work)
    port = p.port()

    # Nothing comes within ProcessServices(5): -1.
    p.status(-1)

    # The description by GET.
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=BOUND)
    c.request("GET", "/Calc?WSDL")
    r = c.getresponse()
    wsdl = r.read()
    c.close()
    if r.status != 200:
        p.fail("GET ?WSDL answered %d" % r.status)
    root = ET.fromstring(wsdl)
    if root.tag != "{http://schemas.xmlsoap.org/wsdl/}definitions" or root.get("targetNamespace") != "urn:calc":
        p.fail("not the WSDL of Calc: %r" % wsdl[:200])
    # Lengths in characters, as declared, not the storage's bytes.
    lengths = declared_lengths(root)
    if lengths != {"s": {"10"}, "c": {"3"}}:
        p.fail("Echo's declared lengths in the WSDL: %r" % lengths)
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
            p.fail("WSDL does not validate: " + check.stderr)
    p.status(0)

    # A client that ends in the middle of its request line is answered 400
    # while its head is read; the program never sees it.
    s = socket.create_connection(("127.0.0.1", port), timeout=BOUND)
    s.sendall(b"POST /Calc HTTP/1.1\r\n")
    s.shutdown(socket.SHUT_WR)
    answer = s.recv(4096)
    s.close()
    if not answer.startswith(b"HTTP/1.1 400 "):
        p.fail("half a head answered %r" % answer)
    # A client that closes in the middle of its body: the listener answers
    # the cut body 400; the program never sees it.
    s = socket.create_connection(("127.0.0.1", port), timeout=BOUND)
    s.sendall(b"POST /Calc HTTP/1.1\r\nHost: x\r\nContent-Type: text/xml\r\nSOAPAction: \"\"\r\n"
              b"Content-Length: 100\r\n\r\n<?xml version=")
    s.shutdown(socket.SHUT_WR)
    answer = s.recv(4096)
    s.close()
    if not answer.startswith(b"HTTP/1.1 400 "):
        p.fail("cut body answered %r" % answer)

    if soap:
        ten = "\u00e9" * 10
        status, answer = post(port, (ECHO % ten).encode(), "text/xml; charset=utf-8", {"SOAPAction": '""'})
        if status != 200 or sum_in(answer, "s") != ten or sum_in(answer, "c") != "abc":
            p.fail("Echo answered %d %r" % (status, answer))
        p.status(0)
        status, answer = post(port, ENVELOPE11, "text/xml; charset=utf-8", {"SOAPAction": '""'})
        if status != 200 or sum_in(answer) != "5":
            p.fail("SOAP 1.1 answer %d %r" % (status, answer))
        p.status(0)
        status, answer = post(port, ENVELOPE12, "application/soap+xml; charset=utf-8")
        if status != 200 or sum_in(answer) != "5":
            p.fail("SOAP 1.2 answer %d %r" % (status, answer))
        p.status(0)
        # A text node past libxml2's 10,000,000 bytes (in a header block the
        # service does not know), in a body under the 10 MiB request bound.
        big = ENVELOPE11.replace("<s:Body>", '<s:Header><x:Note xmlns:x="urn:x">' + "x" * 10000100 +
                                 "</x:Note></s:Header><s:Body>")
        status, answer = post(port, big, "text/xml; charset=utf-8", {"SOAPAction": '""'})
        if status != 200 or sum_in(answer) != "5":
            p.fail("SOAP 1.1 with a long text answered %d %r" % (status, answer[:300]))
        p.status(0)
        # A UTF-16 body named "utf-16": read by its byte-order mark, either order.
        for codec, mark in (("utf-16-be", b"\xfe\xff"), ("utf-16-le", b"\xff\xfe")):
            status, answer = post(port, mark + ENVELOPE11.encode(codec), "text/xml; charset=utf-16",
                                  {"SOAPAction": '""'})
            if status != 200 or sum_in(answer) != "5":
                p.fail("SOAP 1.1 in %s answered %d %r" % (codec, status, answer))
            p.status(0)
        # A result the operation cannot convert (an INTEGER overflow makes it
        # NULL): 500 with the failure's text, -17.
        overflow = ENVELOPE11.replace("<c:a>2</c:a>", "<c:a>2147483647</c:a>").replace("<c:b>3</c:b>", "<c:b>1</c:b>")
        c = http.client.HTTPConnection("127.0.0.1", port, timeout=BOUND)
        c.request("POST", "/Calc", body=overflow.encode(), headers={"Content-Type": "text/xml", "SOAPAction": '""'})
        r = c.getresponse()
        r.read()
        c.close()
        if r.status != 500 or "cannot be null" not in r.reason:
            p.fail("overflowing result answered %d %s" % (r.status, r.reason))
        p.status(-17)
        status, answer = post(port, "<s:Envelope xmlns:s='http://schemas.xmlsoap.org/soap/envelope/'><s:Body>",
                              "text/xml; charset=utf-8", {"SOAPAction": '""'})
        if status != 500 or not re.search(r"<([A-Za-z0-9_.-]+:)?Fault[ >]", answer):
            p.fail("bad envelope answer %d %r" % (status, answer))
        while True:  # the status of a failed request is a negative code
            words = p.line().split()
            if words[0] != "status" or int(words[1]) != -1:
                break
        if words[0] != "status" or int(words[1]) >= 0:
            p.fail("bad envelope status %r" % words)
        session(port, p)
        action_of_another(port, p)

    rc, err = p.stop(stop)
    if rc != 0 or err:
        sys.exit("comweb: exit %d, stderr %r" % (rc, err))
    print("comweb: ok (%s)" % ", ".join(x for x in p.seen if x != "status          -1"))


if __name__ == "__main__":
    qbxprog.run(main)
