#!/usr/bin/env python3
"""Client of the restcalc program (restcalc.qasm, restver.qasm): assembles
both modules, runs the program with qbxrun on 127.0.0.1 (QBXAPPSERVER=0, the
port it prints) and checks its registration lines, then sends each request of
REQUESTS and waits for the status line the program prints for it
(ProcessServices), then creates the stop file and expects "stopped", exit
status 0 and no error on stderr. A second run with QBXWSDEVSCOPE set checks
that the scoped operation is refused without a granted scope; in a network
namespace of its own (qbx_private_net), a listener on every address
(QBXWSIF=0.0.0.0) refuses it although the client sends the scopes header,
and grants it with QBXWSSCOPEGRANT=header. TMPDIR is a fresh folder that must
be empty at the end.

Usage: restcalc_client.py QBXASM QBXRUN SOURCE_DIR WORK [--openapi]
(without QBXLDPATH: com.so is the installed one of QBXRUN's installation)
Every wait ends on a line of the program (select on its pipe); the bound
only stops a hung run.
"""
import gzip
import http.client
import json
import os
import shutil
import sys
from xml.etree import ElementTree

import qbxprog
from qbxprog import BOUND


def fail(message):
    qbxprog.fail("restcalc", message)


def stop_program(p, stopfile):
    rc, err = p.stop(stopfile)
    # The lines expected: the start-up notes about scope checks and, on
    # every address, about a listener reachable from the network.
    lines = [l for l in err.splitlines() if "security scopes" not in l and "reachable from the network" not in l]
    if rc != 0 or lines:
        sys.exit("restcalc: exit %d, stderr %r" % (rc, err))


def fetch(port, method, path, headers=None, body=None):
    """The answer and its body as bytes (as sent: a compressed body stays so)."""
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=BOUND)
    c.request(method, path, body=body, headers=headers or {})
    r = c.getresponse()
    data = r.read()
    c.close()
    return r, data


def send(port, method, path, headers=None, body=None):
    r, data = fetch(port, method, path, headers, body)
    return r, data.decode()


# A body whose entities grow 100 bytes into 200,000, past the parser's
# amplification bound.
AMPLIFIED = ("<!DOCTYPE p [<!ENTITY a '" + "1" * 100 + "'><!ENTITY b '" + "&a;" * 10 + "'><!ENTITY c '" + "&b;" * 10
             + "'><!ENTITY d '" + "&c;" * 10 + "'>]><p><x>&d;&d;</x><y>2</y></p>")
XML = {"Content-Type": "application/xml"}
# Parameter entities nested four deep, ten references each written "&#37;":
# 428 bytes of document type that libxml2 alone would expand for ever.
NESTED = ('<!DOCTYPE p [<!ENTITY % p0 "">' + "".join(
    '<!ENTITY %% p%d "%s">' % (i, "&#37;p%d;" % (i - 1) * 10) for i in range(1, 5)) + "%p4;]>")

REFUSED = 'Rest path parameter refused: decodes to "/", "\\", NUL, "." or ".."'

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
    # A JSON body; one that does not parse is answered 404 with its own text.
    ("POST", "/calc/sum", {"Content-Type": "application/json"}, '{"x":1,"y":2}', 200, "Success", "3", 0),
    ("POST", "/calc/sum", {"Content-Type": "application/json"}, '{"x":', 404, "Unable to deserialize JSON request",
     None, -23),
    # An XML body. One whose entities grow past the bound is not XML, also
    # where a UTF-7 comment hides its document type from the look at the
    # first bytes (the charset named by the sender or by the declaration).
    ("POST", "/calc/xsum", XML, "<p><x>1</x><y>2</y></p>", 200, "Success", "3", 0),
    ("POST", "/calc/xsum", XML, AMPLIFIED, 400, "Invalid XML request", None, -7),
    ("POST", "/calc/xsum", {"Content-Type": "application/xml; charset=utf-7"}, "<!--+ACE--><a-->" + AMPLIFIED, 400,
     "Invalid XML request", None, -7),
    ("POST", "/calc/xsum", XML, "<?xml version='1.0' encoding='UTF-7'?><!--+ACE--><a-->" + AMPLIFIED, 400,
     "Invalid XML request", None, -7),
    # Nested parameter entities stop the reader; the next body is read.
    ("POST", "/calc/xsum", XML, NESTED + "<p><x>1</x><y>2</y></p>", 400, "Invalid XML request", None, -7),
    ("POST", "/calc/xsum", XML, "<p><x>1</x><y>2</y></p>", 200, "Success", "3", 0),
    # A VARCHAR(10) holds ten characters of two bytes each.
    ("GET", "/calc/echo/" + "%C3%A9" * 10, {}, None, 200, "Success", "\u00e9" * 10, 0),
] + [
    # A path value that decodes to a separator or a dot name reaches the
    # operation but not the function: 400 naming the rule, -23.
    ("GET", "/calc/echo/" + value, {}, None, 400, REFUSED, "", -23)
    for value in ("a%2Fb", "a%2fb", "a%5Cb", "%2E%2E", "..", "%2e", "a%2F")
] + [
    # Decoded once: an encoded "%" is no separator.
    ("GET", "/calc/echo/a%252Fb", {}, None, 200, "Success", "a%2Fb", 0),
    ("GET", "/calc/echo/..a", {}, None, 200, "Success", "..a", 0),
]

# Answers whose form the request's Accept or Accept-Encoding chose (without
# QBXWSACCEPTENCODING, compression is on): path, request headers, media
# answered, Content-Encoding, Vary. The function pick sets "Origin, accept"
# itself; each name appears once.
VARIED = [
    ("/calc/point", {}, "application/json", None, "Accept, Accept-Encoding"),
    ("/calc/point", {"Accept-Encoding": "gzip"}, "application/json", "gzip", "Accept, Accept-Encoding"),
    ("/calc/pick", {"Accept": "application/xml"}, "application/xml", None, "Origin, accept, Accept-Encoding"),
    ("/calc/pick", {"Accept": "application/json;q=0.5, application/xml;q=0.2", "Accept-Encoding": "gzip"},
     "application/json", "gzip", "Origin, accept, Accept-Encoding"),
]


def check_varied(p, port, path, headers, media, coding, vary):
    """One request of VARIED: the headers answered and the point {x 1, y 2}
    read back from the body in its media and coding."""
    r, data = fetch(port, "GET", path, headers)
    what = "%s %r" % (path, headers)
    got = (r.status, r.getheader("Content-Type", "").split(";")[0], r.getheader("Content-Encoding"),
           r.getheader("Vary"), len(r.msg.get_all("Vary") or []))
    if got != (200, media, coding, vary, 1):
        p.fail("%s answered %r, expected %r" % (what, got, (200, media, coding, vary, 1)))
    if coding == "gzip":
        data = gzip.decompress(data)
    if media == "application/json":
        point = json.loads(data)
    else:
        root = ElementTree.fromstring(data)
        point = {child.tag: int(child.text) for child in root}
    if point != {"x": 1, "y": 2}:
        p.fail("%s body %r" % (what, data))
    p.status(0, what)


def start(qbxrun, module, work, env):
    p = qbxprog.Program("restcalc", [qbxrun, module], env, work)
    for name in ("calc", "again", "vu", "vh", "vq"):
        words = p.line().split()
        expected = "-15536" if name == "again" else "0"  # the path is taken: "Path already registered"
        if words != [name, expected]:
            p.fail("registration line %r, expected %s %s" % (words, name, expected))
    return p, p.port()


def main():
    qbxasm, qbxrun, source, work, options = qbxprog.arguments(__doc__)
    openapi = "--openapi" in options
    shutil.rmtree(work, ignore_errors=True)
    tmp = os.path.join(work, "tmp")
    os.makedirs(tmp)
    stop = os.path.join(work, "restcalc.stop")
    for name in ("restcalc", "restver"):
        qbxprog.assemble(qbxasm, os.path.join(source, name + ".qasm"), os.path.join(work, name + ".42m"))
    device_log = os.path.join(work, "device.log")
    env = qbxprog.program_env(stop, TMPDIR=tmp, QBX_ANDROID_LOG=device_log)
    env.pop("QBXWSDEVSCOPE", None)
    env.pop("QBXWSACCEPTENCODING", None)
    module = os.path.join(work, "restcalc.42m")
    p, port = start(qbxrun, module, work, env)

    for method, path, headers, body, code, reason, text, status in REQUESTS:
        r, data = send(port, method, path, headers, body)
        what = "%s %s %r" % (method, path, headers)
        if r.status != code or (reason is not None and r.reason != reason):
            p.fail("%s answered %d %s, expected %d %s" % (what, r.status, r.reason, code, reason))
        if text is not None and data != text:
            p.fail("%s answered %r, expected %r" % (what, data, text))
        p.status(status, what)

    # Each refused path value is logged once, with the parameter's name.
    log = ""
    if os.path.exists(device_log):
        with open(device_log, errors="replace") as f:
            log = f.read()
    refusals = sum(1 for row in REQUESTS if row[5] == REFUSED)
    if log.count(": Rest path parameter n :\n") != refusals or log.count(": " + REFUSED + "\n") != refusals:
        p.fail("device log holds %r" % log[-2000:])

    for path, headers, media, coding, vary in VARIED:
        check_varied(p, port, path, headers, media, coding, vary)

    # A POST answered 201 with its header result and its body.
    r, data = send(port, "POST", "/calc/items", {"Content-Type": "text/plain"}, "hello")
    if r.status != 201 or r.getheader("Location") != "/calc/items/8" or data != "hello":
        p.fail("POST answered %d %r %r" % (r.status, r.getheader("Location"), data))
    p.status(0, "POST")

    # A body cut short (the client ends its side after 2 of 5 bytes, or
    # before any) is the client's failure, answered 400 by the listener (the
    # program never sees it); a path whose decoded form holds a NUL is
    # refused at the request line.
    for body in (b"", b"ab"):
        answer = qbxprog.raw_exchange(port, b"POST /calc/items HTTP/1.1\r\nHost: x\r\nContent-Type: text/plain\r\n"
                                            b"Content-Length: 5\r\n\r\n" + body)
        if not answer.startswith(b"HTTP/1.1 400 "):
            p.fail("cut body %r answered %r" % (body, answer))
    answer = qbxprog.raw_exchange(port, b"GET /calc/add/1%00/2 HTTP/1.1\r\nHost: x\r\n\r\n")
    if not answer.startswith(b"HTTP/1.1 400 "):
        p.fail("NUL in the path answered %r" % answer)
    p.status(-8, "NUL in the path")

    # The context dictionary holds the service's base URL.
    r, data = send(port, "GET", "/calc/base")
    if data != "http://127.0.0.1:%d/calc" % port:
        p.fail("base URL %r" % data)
    p.status(0, "base")

    if openapi:
        check_openapi(p, port, work)

    stop_program(p, stop)

    # With QBXWSDEVSCOPE the scope header decides. With QBXWSACCEPTENCODING=0
    # nothing is compressed, and only Accept chose the form.
    env["QBXWSDEVSCOPE"] = "1"
    env["QBXWSACCEPTENCODING"] = "0"
    p, port = start(qbxrun, module, work, env)
    check_varied(p, port, "/calc/point", {"Accept-Encoding": "gzip"}, "application/json", None, "Accept")
    r, _ = send(port, "GET", "/calc/secret")
    if r.status != 403 or r.reason != "Invalid scope":
        p.fail("secret without scope answered %d %s" % (r.status, r.reason))
    p.status(-40, "secret without scope")
    r, data = send(port, "GET", "/calc/secret", {"X-Vexmoor-Environment-Scopes": "calc.admin"})
    if r.status != 200 or data != "granted":
        p.fail("secret with scope answered %d %r" % (r.status, data))
    p.status(0, "secret with scope")
    stop_program(p, stop)

    # A listener on every address (QBXWSIF; the test runs in a network of
    # its own) takes no scopes header from its clients: the scoped operation
    # is refused with one, unless QBXWSSCOPEGRANT=header names a front server.
    if os.environ.get("QBX_PRIVATE_NET"):
        env.pop("QBXWSDEVSCOPE", None)
        env["QBXWSIF"] = "0.0.0.0"
        for grant, code in ((None, 403), ("header", 200)):
            if grant:
                env["QBXWSSCOPEGRANT"] = grant
            p, port = start(qbxrun, module, work, env)
            r, _ = send(port, "GET", "/calc/secret", {"X-Vexmoor-Environment-Scopes": "calc.admin"})
            if r.status != code:
                p.fail("network listener, QBXWSSCOPEGRANT=%s: secret with scope answered %d" % (grant, r.status))
            p.status(0 if code == 200 else -40, "network secret")
            stop_program(p, stop)

    left = os.listdir(tmp)
    if left:
        fail("TMPDIR not empty: %r" % left)
    print("restcalc: ok")


def max_lengths(node):
    """Every "maxLength" value in a part of an OpenAPI document, in order."""
    if isinstance(node, dict):
        found = [node["maxLength"]] if "maxLength" in node else []
        return found + [v for k, n in node.items() if k != "maxLength" for v in max_lengths(n)]
    if isinstance(node, list):
        return [v for n in node for v in max_lengths(n)]
    return []


def check_openapi(p, port, work):
    r, data = send(port, "GET", "/calc?openapi.json")
    # The query chose the form, not Accept.
    if (r.status != 200 or not r.getheader("Content-Type", "").startswith("application/json")
            or r.getheader("Vary") != "Accept-Encoding"):
        p.fail("openapi.json answered %d %s, Vary %r" % (r.status, r.getheader("Content-Type"), r.getheader("Vary")))
    doc = json.loads(data)
    paths = doc.get("paths", {})
    if not str(doc.get("openapi", "")).startswith("3") or "/add/{a}/{b}" not in paths or "/items" not in paths:
        p.fail("openapi.json: %r" % data[:400])
    if doc.get("info", {}).get("title") != "Calc":
        p.fail("openapi.json info: %r" % doc.get("info"))
    # The VARCHAR(10) parameter and result: the declared length, although
    # the program runs with four bytes reserved per character.
    if max_lengths(paths.get("/echo/{n}")) != [10, 10]:
        p.fail("openapi.json /echo/{n}: %r" % paths.get("/echo/{n}"))
    p.status(0, "openapi.json")
    r, data = send(port, "GET", "/calc?openapi.yaml")
    if r.status != 200 or not r.getheader("Content-Type", "").startswith("text/yaml"):
        p.fail("openapi.yaml answered %d %s" % (r.status, r.getheader("Content-Type")))
    import yaml  # python3-yaml (scripts/deps.sh)
    ydoc = yaml.safe_load(data)
    if ydoc.get("paths", {}).keys() != paths.keys():
        p.fail("openapi.yaml paths differ: %r" % data[:400])
    if max_lengths(ydoc["paths"].get("/echo/{n}")) != [10, 10]:
        p.fail("openapi.yaml /echo/{n}: %r" % ydoc["paths"].get("/echo/{n}"))
    p.status(0, "openapi.yaml")
    # The description of one version of a versioned service.
    r, data = send(port, "GET", "/vq?openapi.json&version=v2")
    if r.status != 200 or "/restver/ver" not in json.dumps(json.loads(data).get("paths", {})):
        p.fail("versioned openapi.json: %d %r" % (r.status, data[:400]))
    p.status(0, "versioned openapi.json")


if __name__ == "__main__":
    qbxprog.run(main)
