#!/usr/bin/env python3
"""Client of the restdom program (restdom.qasm): REST operations whose body
parameter or result is an xml.DomDocument, run by qbxrun with the installed
com and xml modules. Each request is checked against the answer (XML read by
xml.etree, multipart answers by email.parser) and the status the program
prints for it; at the end "stopped", exit status 0, nothing on stderr but the
scope note, and an empty TMPDIR.

Usage: restdom_client.py QBXASM QBXRUN SOURCE WORK
"""
import email.parser
import email.policy
import http.client
import os
import shutil
import sys
import xml.etree.ElementTree as ET

import qbxprog
from qbxprog import BOUND

XML = "application/xml"
ORDER = b'<order id="7"><item>pear</item><item>fig</item></order>'


def send(port, method, path, headers=None, body=None):
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=BOUND)
    c.request(method, path, body=body, headers=headers or {})
    r = c.getresponse()
    data = r.read()
    c.close()
    return r, data


def multipart(parts):
    """A multipart/form-data request of (name or None, media, bytes) parts;
    an unnamed part still carries "Content-Disposition: form-data"."""
    boundary = b"qbx-restdom-7f3a"
    body = b""
    for name, media, data in parts:
        disposition = b"form-data" + (b'; name="%s"' % name.encode() if name else b"")
        body += b"--%s\r\nContent-Disposition: %s\r\nContent-Type: %s\r\n\r\n%s\r\n" % (
            boundary, disposition, media.encode(), data)
    body += b"--%s--\r\n" % boundary
    return {"Content-Type": "multipart/form-data; boundary=" + boundary.decode()}, body


def form_parts(r, data):
    """The parts of a multipart/form-data answer: name -> (media, bytes)."""
    head = "Content-Type: %s\r\n\r\n" % r.getheader("Content-Type")
    message = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(head.encode() + data)
    if not message.is_multipart() or message.defects:
        raise ValueError("not a clean multipart answer: %r" % data[:300])
    parts = {}
    for part in message.iter_parts():
        parts[part.get_param("name", header="content-disposition")] = (part.get_content_type(),
                                                                       part.get_payload(decode=True))
    return parts


def order(data, **attributes):
    """Checks an answered order document: its attributes and item texts."""
    root = ET.fromstring(data)
    items = [e.text for e in root.findall("item")]
    if root.tag != "order" or dict(root.attrib) != attributes:
        return "root %s %r" % (root.tag, root.attrib)
    return items


def check_echo(data, items):
    got = order(data, id="7", items=str(len(items)))
    return None if got == items else "answered %r" % (got,)


def check_cafe(data):
    got = order(data, items="1")
    return None if got == ["caf\u00e9"] else "answered %r" % (got,)


def check_item(text):
    def check(data):
        got = order(data, items="1")
        return None if got == [text] else "answered %r" % (got,)
    return check


def pieces(data, size):
    """The body sent with "Transfer-Encoding: chunked", size bytes a chunk."""
    return iter([data[i:i + size] for i in range(0, len(data), size)])


def check_no_secret(data):
    # The entity stays a reference: the parser loads no external entity.
    if b"TOPSECRET" in data:
        return "the external entity was expanded"
    return None if b'items="1"><item>&e;</item>' in data else "answered %r" % data


def check_pair(parts):
    media, xml = parts.get("rv0", (None, None))
    if media != XML or order(xml, id="7") != ["pear", "fig"]:
        return "rv0 %r %r" % (media, xml)
    return None if parts.get("rv1") == ("text/plain", b"order") else "rv1 %r" % (parts.get("rv1"),)


def check_tail(parts):
    if parts.get("rv0") != ("text/plain", b"order"):
        return "rv0 %r" % (parts.get("rv0"),)
    media, xml = parts.get("rv1", (None, None))
    return None if media == "text/xml" and order(xml, id="7") == ["pear", "fig"] else "rv1 %r %r" % (media, xml)


def check_note(data):
    got = order(data, id="7", note="hello")
    return None if got == ["pear", "fig"] else "answered %r" % (got,)


def check_defaulted(count, **attributes):
    """Checks an echoed order of `count` items that each took `attributes`
    from the DTD."""
    def check(data):
        root = ET.fromstring(data)
        items = root.findall("item")
        if root.tag != "order" or root.attrib.get("items") != str(count) or len(items) != count:
            return "root %s %r with %d items" % (root.tag, root.attrib, len(items))
        odd = [i.attrib for i in items if dict(i.attrib) != attributes]
        return "item attributes %r" % (odd[0],) if odd else None
    return check


def check_rows(p, port, secret):
    bad = b"<order><item>"
    entity = b'<!DOCTYPE order [<!ENTITY e SYSTEM "file://%s">]><order><item>&e;</item></order>' % secret.encode()
    latin = '<order><item>caf\u00e9</item></order>'.encode("latin-1")
    # Parameter entities nested four deep, ten references each written
    # "&#37;": a document type that libxml2 alone would expand for ever.
    nested = ('<!DOCTYPE order [<!ENTITY % p0 "">' + "".join(
        '<!ENTITY %% p%d "%s">' % (i, "&#37;p%d;" % (i - 1) * 10) for i in range(1, 5)) + "%p4;]>").encode() + ORDER
    # A 10,000-byte attribute default on 50,000 empty items.
    defaults = (b"<!DOCTYPE order [<!ATTLIST item a CDATA '" + b"x" * 10000 + b"'>]><order>" + b"<item/>" * 50000 +
                b"</order>")
    # Empty elements that take their attributes from the DTD: an
    # XHTML-like table of 17,000 cells and a DITA-like topic of 60,000
    # paragraphs.
    table = (b"<!DOCTYPE order [<!ATTLIST item rowspan CDATA '1' colspan CDATA '1'>]><order>" +
             b"<item/>" * 17000 + b"</order>")
    topic = b"<!DOCTYPE order [<!ATTLIST item class CDATA '- topic/p '>]><order>" + b"<item/>" * 60000 + b"</order>"
    stylesheet = b'<?xml-stylesheet href="s" encoding="UTF-7"?><order><item>x+AGE-y 1+AD0-2</item></order>'
    marked = b"\xef\xbb\xbf" + '<order><item>\u00e9\u4e2d</item></order>'.encode()
    declared = b'<?xml version="1.0" encoding="ISO-8859-1"?>' + latin
    # label, method, path, (headers, body), HTTP status, reason, check of the
    # body (single) or of the parts (multi) or None, program status.
    rows = [
        ("document in, document out", "POST", "/dom/echo", ({"Content-Type": XML}, ORDER), 200, "Success",
         lambda d: check_echo(d, ["pear", "fig"]), 0),
        ("encoding declared in the document", "POST", "/dom/echo",
         ({"Content-Type": XML}, b'<?xml version="1.0" encoding="ISO-8859-1"?>' + latin), 200, "Success",
         check_cafe, 0),
        ("charset of the Content-Type", "POST", "/dom/echo",
         ({"Content-Type": XML + "; charset=ISO-8859-1"}, latin), 200, "Success", check_cafe, 0),
        ("external entity not loaded", "POST", "/dom/echo", ({"Content-Type": XML}, entity), 200, "Success",
         check_no_secret, 0),
        ("malformed document", "POST", "/dom/echo", ({"Content-Type": XML}, bad), 400, "Invalid XML request",
         None, -7),
        ("nested parameter entities", "POST", "/dom/echo", ({"Content-Type": XML}, nested), 400,
         "Invalid XML request", None, -7),
        ("nested parameter entities in a later part", "POST", "/dom/parts",
         multipart([("note", "text/plain", b"hello"), ("d", XML, nested)]), 400, "Invalid XML request", None, -7),
        ("attribute defaults past the document's bytes", "POST", "/dom/echo", ({"Content-Type": XML}, defaults),
         400, "Invalid XML request", None, -7),
        ("attribute defaults of a table", "POST", "/dom/echo", ({"Content-Type": XML}, table), 200, "Success",
         check_defaulted(17000, rowspan="1", colspan="1"), 0),
        ("attribute defaults of a topic", "POST", "/dom/echo", ({"Content-Type": XML}, topic), 200, "Success",
         check_defaulted(60000, **{"class": "- topic/p "}), 0),
        ("a stylesheet PI is no declaration", "POST", "/dom/echo", ({"Content-Type": XML}, stylesheet), 200,
         "Success", check_item("x+AGE-y 1+AD0-2"), 0),
        ("a UTF-8 mark wins over the charset", "POST", "/dom/echo",
         ({"Content-Type": XML + "; charset=iso-8859-1"}, marked), 200, "Success", check_item("\u00e9\u4e2d"), 0),
        ("the charset wins over the declaration", "POST", "/dom/echo",
         ({"Content-Type": XML + "; charset=utf-8"}, declared), 400, "Invalid XML request", None, -7),
        ("the same in 7-byte chunks", "POST", "/dom/echo",
         ({"Content-Type": XML + "; charset=utf-8"}, pieces(declared, 7)), 400, "Invalid XML request", None, -7),
        ("document after the entities", "POST", "/dom/echo", ({"Content-Type": XML}, ORDER), 200, "Success",
         lambda d: check_echo(d, ["pear", "fig"]), 0),
        ("empty body", "POST", "/dom/echo", ({"Content-Type": XML}, b""), 400, "Invalid XML request", None, -7),
        ("NULL document result", "GET", "/dom/none", ({}, None), 500, "Cannot serialize field", None, -32),
        # Two results: a multipart/form-data answer, the first one its root.
        ("document as the root part", "POST", "/dom/pair", ({"Content-Type": XML}, ORDER), 200, "Success",
         ("multi", check_pair), 0),
        ("document as a later part", "POST", "/dom/tail", ({"Content-Type": XML}, ORDER), 200, "Success",
         ("multi", check_tail), 0),
        # Two body parameters: a multipart/form-data request.
        ("document as the root part", "POST", "/dom/parts",
         multipart([("d", XML, ORDER), ("note", "text/plain", b"hello")]), 200, "Success", check_note, 0),
        ("document as a later part", "POST", "/dom/parts",
         multipart([("note", "text/plain", b"hello"), ("d", XML, ORDER)]), 200, "Success", check_note, 0),
        ("unnamed parts by media type", "POST", "/dom/parts",
         multipart([(None, "text/plain", b"hello"), (None, XML, ORDER)]), 200, "Success", check_note, 0),
        ("malformed root part", "POST", "/dom/parts",
         multipart([("d", XML, bad), ("note", "text/plain", b"hello")]), 400, "Invalid XML request", None, -7),
        ("malformed later part", "POST", "/dom/parts",
         multipart([("note", "text/plain", b"hello"), ("d", XML, bad)]), 400, "Invalid XML request", None, -7),
    ]
    for label, method, path, (headers, body), code, reason, check, status in rows:
        what = "%s %s (%s)" % (method, path, label)
        r, data = send(port, method, path, headers, body)
        if r.status != code or r.reason != reason:
            p.fail("%s answered %d %s, expected %d %s" % (what, r.status, r.reason, code, reason))
        if isinstance(check, tuple):
            try:
                problem = check[1](form_parts(r, data))
            except (ValueError, ET.ParseError) as e:
                problem = str(e)
        elif check:
            if not r.getheader("Content-Type", "").startswith(XML):
                p.fail("%s: Content-Type %r" % (what, r.getheader("Content-Type")))
            try:
                problem = check(data)
            except ET.ParseError as e:
                problem = "not XML (%s): %r" % (e, data[:300])
        else:
            problem = None
        if problem:
            p.fail("%s: %s" % (what, problem))
        p.status(status, what)


def main():
    qbxasm, qbxrun, source, work, _ = qbxprog.arguments(__doc__)
    shutil.rmtree(work, ignore_errors=True)
    tmp = os.path.join(work, "tmp")
    os.makedirs(tmp)
    secret = os.path.join(work, "secret.txt")
    with open(secret, "w") as f:
        f.write("TOPSECRET")
    stop = os.path.join(work, "restdom.stop")
    module = os.path.join(work, "restdom.42m")
    qbxprog.assemble(qbxasm, source, module)
    env = qbxprog.program_env(stop, TMPDIR=tmp)
    env.pop("QBXWSDEVSCOPE", None)
    p = qbxprog.Program("restdom", [qbxrun, module], env, work)
    if p.line().split() != ["dom", "0"]:
        p.fail("registration line %r" % p.seen[-1])
    port = p.port()
    check_rows(p, port, secret)
    rc, err = p.stop(stop)
    # The one line expected: the start-up note about scope checks.
    lines = [line for line in err.splitlines() if "security scopes" not in line]
    if rc != 0 or lines:
        sys.exit("restdom: exit %d, stderr %r" % (rc, err))
    left = os.listdir(tmp)
    if left:
        sys.exit("restdom: TMPDIR not empty: %r" % left)
    print("restdom: ok")


if __name__ == "__main__":
    qbxprog.run(main)
