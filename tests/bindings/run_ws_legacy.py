#!/usr/bin/env python3
"""Runs tests/bindings/wslegacy.qasm with qbxrun and talks to it as a SOAP 1.1
rpc/encoded client on 127.0.0.1: the program publishes one of its functions,
writes the WSDL, listens on port 0 and serves two requests (an answer and a
fault set by the function). The listening port is read from the program's
own socket table under /proc. Then its output is compared with the golden
file and the WSDL is validated with xmllint against the local WSDL 1.1
schema.

Usage: run_ws_legacy.py QBXASM QBXRUN SOURCE GOLDEN WORK FIXTURES
(without QBXLDPATH: com.so is the installed one of QBXRUN's installation)
"""
import http.client
import os
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET

ENV_NS = "http://schemas.xmlsoap.org/soap/envelope/"
WSDL_NS = "http://schemas.xmlsoap.org/wsdl/"


def fail(text):
    print("FAIL: " + text, file=sys.stderr)
    sys.exit(1)


def listening_port(pid):
    """The port of a TCP socket of pid in LISTEN state, or None."""
    inodes = set()
    try:
        for fd in os.listdir("/proc/%d/fd" % pid):
            try:
                target = os.readlink("/proc/%d/fd/%s" % (pid, fd))
            except OSError:
                continue
            if target.startswith("socket:["):
                inodes.add(target[8:-1])
    except OSError:
        return None
    for table in ("/proc/%d/net/tcp" % pid, "/proc/%d/net/tcp6" % pid):
        try:
            lines = open(table).read().splitlines()[1:]
        except OSError:
            continue
        for line in lines:
            fields = line.split()
            if fields[3] == "0A" and fields[9] in inodes:
                return int(fields[1].split(":")[1], 16)
    return None


def soap_call(port, a, b):
    body = ('<?xml version="1.0" encoding="UTF-8"?>'
            '<s:Envelope xmlns:s="%s" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" '
            'xmlns:xsd="http://www.w3.org/2001/XMLSchema" '
            's:encodingStyle="http://schemas.xmlsoap.org/soap/encoding/"><s:Body>'
            '<m:add xmlns:m="urn:calc"><a xsi:type="xsd:int">%d</a><b xsi:type="xsd:int">%d</b></m:add>'
            '</s:Body></s:Envelope>' % (ENV_NS, a, b)).encode()
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=120)
    c.request("POST", "/calc", body, {"Content-Type": "text/xml; charset=utf-8", "SOAPAction": '""'})
    r = c.getresponse()
    data = r.read()
    c.close()
    return r.status, ET.fromstring(data)


def main():
    qbxasm, qbxrun, source, golden, work, fixtures = [os.path.abspath(a) for a in sys.argv[1:7]]
    os.makedirs(work, exist_ok=True)
    tmp = tempfile.mkdtemp(prefix="wslegacy-", dir=work)
    module = os.path.join(tmp, "wslegacy.42m")
    wsdl = os.path.join(tmp, "calc.wsdl")
    subprocess.run([qbxasm, "-o", module, source], check=True)
    env = dict(os.environ, WS_WSDL=wsdl)
    env.pop("QBXAPPSERVER", None)
    env.pop("QBXLDPATH", None)
    prog = subprocess.Popen([qbxrun, module], cwd=tmp, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        # The program displays "listening" once its server is started; its
        # output before that line is kept for the golden comparison.
        head = []
        while True:
            line = prog.stdout.readline()
            if not line:
                out, err = prog.communicate()
                fail("program ended before listening (%d):\n%s\n%s" % (prog.returncode, out.decode(), err.decode()))
            head.append(line)
            if line.strip() == b"listening":
                break
        port = listening_port(prog.pid)
        if port is None:
            fail("program said it listens but has no listening socket")
        status, answer = soap_call(port, 2, 3)
        sums = [e.text for e in answer.iter() if e.tag.split("}")[-1] == "sum"]
        if status != 200 or sums != ["5"]:
            fail("answer %d %s" % (status, ET.tostring(answer).decode()))
        status, answer = soap_call(port, 13, 1)
        faults = [e.text for e in answer.iter() if e.tag == "faultstring"]
        if status != 500 or faults != ["unlucky"]:
            fail("fault %d %s" % (status, ET.tostring(answer).decode()))
        out, err = prog.communicate(timeout=120)
        out = b"".join(head) + out
    finally:
        if prog.poll() is None:
            prog.kill()
            prog.wait()
    if prog.returncode != 0 or err:
        fail("qbxrun failed (%d):\n%s\n%s" % (prog.returncode, out.decode(), err.decode()))
    expected = open(golden).read()
    if out.decode() != expected:
        fail("output differs from %s:\n--- got\n%s--- expected\n%s" % (golden, out.decode(), expected))
    check = subprocess.run(["xmllint", "--nonet", "--noout", "--schema", os.path.join(fixtures, "wsdl11.xsd"), wsdl],
                           capture_output=True, text=True)
    if check.returncode != 0:
        fail("WSDL not valid: " + check.stderr)
    doc = ET.parse(wsdl).getroot()
    parts = {p.get("name"): p.get("type") for p in doc.iter("{%s}part" % WSDL_NS)}
    if parts != {"a": "xsd:int", "b": "xsd:int", "sum": "xsd:int"}:
        fail("WSDL parts %s" % parts)
    print("2 passed, 0 failed")


if __name__ == "__main__":
    main()
