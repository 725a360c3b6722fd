"""Front-end scenarios: each runs the scenario program under qbxrun against the
scripted front end and checks what passes over the line and what the program
reports. Run as: scenarios.py NAME (environment: FE_QBXRUN, FE_PROGRAM, QBXDIR,
QBXLDPATH naming the directory of feext)."""

import os
import platform
import re
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import fe  # noqa: E402

TMP = tempfile.mkdtemp(prefix="qbxfe.")
GOOD = dict(name="GDC", version="4.01.02")


def profile(**keys):
    path = os.path.join(TMP, "profile%d" % len(os.listdir(TMP)))
    with open(path, "w") as f:
        for k, v in keys.items():
            f.write('%s = "%s"\n' % (k.replace("_", "."), v))
    return path


def reports(err, prefix="fe: "):
    return [l[len(prefix):] for l in err.splitlines() if l.startswith(prefix)]


def check(cond, what, fe_=None, err=""):
    if not cond:
        raise AssertionError(what + ("\nstderr:\n" + err if err else "") +
                             ("\ntranscript:\n" + "\n".join(fe_.transcript) if fe_ else ""))


def run_unix(actions, script, env=None, answer=None, program=None, args=(), **hs):
    """Program against a front end listening on a unix socket; script(front end) plays the front end's part."""
    e = dict(env or {}, FE_ACTIONS=";".join(actions))
    f, status, out, err = fe.serve_program(os.path.join(TMP, "fe.sock"), program or os.environ["FE_PROGRAM"],
                                           script or (lambda f: None), answer or GOOD, env=e,
                                           options=("-e", "feext") + tuple(args), hs=hs)
    return f, status, err


# ---- scenarios

def scenario_handshake():
    """The front end's answer decides the connection: a table of answers and what the program sees."""
    cases = [
        # answer pairs, profile keys, expected "connect" report prefix
        (dict(GOOD), {}, "connect 0 GDC 4.01.02 v3=0 mobile=0 media=large"),
        (dict(GOOD, UCVersion="", media="small", mobileUI="1"), {}, "connect 0 GDC 4.01.02 v3=0 mobile=1 media=small"),
        (dict(GOOD, UCVersion="3.00"), {}, "connect -8141"),
        (dict(name="GDC", version="3.20"), {}, "connect -8141"),
        (dict(name="RWY", version="1.00"), {}, "connect 0 RWY 1.00 v3=1"),
        (dict(name="TEST", version="0.1"), {}, "connect -8141"),  # no test client on a socket
        (dict(name="GDC", UCVersion="4.01.02"), {}, "connect -6314"),  # version missing
        (dict(GOOD, compression="zlib"), {}, "connect -6314"),  # compression without encapsulation
        (dict(GOOD, encoding="KOI8-R"), {}, "connect -6314"),
        (dict(GOOD, frontEndID2="x"), {}, "connect -6314"),
        (dict(GOOD, encapsulation="1"), {}, "connect 0 GDC"),
        (dict(GOOD, encapsulation="1", compression="zlib"), {"gui_protocol_format": "zlib"}, "connect 0 GDC"),
    ]
    for answer, keys, expected in cases:
        env = {"QBXPROFILE": profile(**keys)} if keys else {}
        f, status, err = run_unix(["connect", "refresh"] if expected.startswith("connect 0") else ["connect"],
                                  (lambda f: f.expect_om()) if expected.startswith("connect 0") else None,
                                  env=env, answer=answer)
        got = reports(err)
        check(status == 0 and got and got[0].startswith(expected), "answer %r: expected %r, got %r" % (
            answer, expected, got), f, err)
        if "compression" in answer and expected.startswith("connect 0"):
            check('{compression "zlib"}' in f.hello and f.zin is not None, "zlib streams in use", f)
        if expected.startswith("connect 0"):
            check(f.mirror.root and f.mirror.root["tag"] == "UserInterface", "first om line holds the root", f)
    # meta Error with number and message stops the program with them.
    path = os.path.join(TMP, "fe.sock")
    listener = fe.listen_unix(path)
    rt = fe.Runtime(["connect"], env={"QBXSERVER": "unix://" + path})
    f = fe.FrontEnd(fe.accept(listener, runtime=rt))
    f.read_line()
    f.send_line('meta Error {number "42"} {message "no licence"}')
    status, out, err = rt.finish()
    check(status == 1 and "-6316" in err and "42" in err and "no licence" in err, "meta Error stops", f, err)
    for bad in ['meta Error {number "42"}', "hello there", 'meta Client {name GDC}']:
        listener_path = path
        rt = fe.Runtime(["connect"], env={"QBXSERVER": "unix://" + listener_path})
        f = fe.FrontEnd(fe.accept(listener, runtime=rt))
        f.read_line()
        f.send_line(bad)
        status, out, err = rt.finish()
        check(status == 0 and reports(err)[0].startswith("connect -6314"), "answer %r refused" % bad, f, err)
    listener.close()


def scenario_filetransfer_first():
    """A "filetransfer" answer before meta Client: the connection is framed before the real answer."""
    def script(f):
        f.send_message(fe.PING)
        f.expect_om()
    f, status, err = run_unix(["connect", "refresh"], None, answer=dict(GOOD, encapsulation="1"),
                              prefiletransfer=True)
    check(status == 0 and reports(err)[0].startswith("connect 0 GDC"), "connected after filetransfer", f, err)
    check("> filetransfer" in f.transcript and "< filetransfer" in f.transcript, "filetransfer exchanged", f)


def scenario_json():
    def script(f):
        _, recs, line = f.expect_om()
        check(line.startswith('["om",0,[["a",0,"UserInterface",0,{'), "JSON om line", f)
        win = f.mirror.find("Window")
        check(win is not None and win["attrs"]["width"] == "12", "child node in the mirror", f)
        check('"charLengthSemantics":1' in line and '"name":"feprog"' in line, "integers bare, texts quoted", f)
    f, status, err = run_unix(["add 0 Window", "set last width 12", "refresh"], script,
                              answer=dict(GOOD, json="1"))
    check(status == 0, "program ends", f, err)


def scenario_events():
    """First tree, quoting, two events in one line, two lines in one plain write, a refused line, exit."""
    quoted = 'a"b\\c\\nd'  # a, quote, b, backslash, c, line feed (written \\n in the step), d

    def script(f):
        n, recs, line = f.expect_om()
        check(n == 0, "the first refresh is number 0", f)
        win = f.mirror.find("Window")
        check(win and win["attrs"]["text"] == 'a"b\\c\nd', "quoted value arrives whole", f)
        check(r'{text "a\"b\\c\nd"}' in line, "quote, backslash and line feed escaped", f)
        wid = win["id"]
        f.wid = wid
        f.expect_om()  # the wait's refresh
        f.send_line('event _om 1 {} {{ActionEvent 0 {{idRef "%d"}} {}} {KeyEvent 0 {{keyName "F5"}} {}}}' % wid)
        f.expect_om()  # before the third wait (the second came from the queue)
        f.send_raw((fe.event_line("ActionEvent", 2, idRef=7) + "\n" + fe.event_line("ActionEvent", 3, idRef=8)
                    + "\n").encode())
        f.expect_om()
        f.expect_om()
        f.send_line("event _om 4 {} {{NoSuchEvent 0 {} {}}}")
        f.send_line("this is not an event")
        f.send_line(fe.event_line("ActionEvent", 5, idRef=9))
        n, recs, line = f.expect_om()  # at exit: the root goes
        check(recs == [("r", 0)], "exit removes the root: %r" % line, f)
        check(f.expect_closed(), "closed after exit", f)

    f, status, err = run_unix(["add 0 Window", "set last text " + quoted, "refresh", "wait", "pending", "wait", "wait",
                               "wait", "wait"], script)
    got = reports(err)
    check(status == 0, "program ends", f, err)
    check(got[1].startswith("refresh 0"), "refresh result", f, err)
    check(got[2] == "event ActionEvent idRef=%d" % f.wid, "first event of the line", f, err)
    check(got[3].startswith("pending KeyEvent"), "second event pending", f, err)
    check(got[4].startswith("event KeyEvent keyName=F5"), "second event from the queue", f, err)
    check(got[5] == "event ActionEvent idRef=7" and got[6] == "event ActionEvent idRef=8", "two lines in order",
          f, err)
    check(got[7] == "event ActionEvent idRef=9", "refused line skipped", f, err)
    check("event line refused" in err and "NoSuchEvent" in err, "refused line reported", f, err)


def scenario_program_name_quote():
    odd = os.path.join(TMP, 'my"prog.42m')
    shutil.copy(os.environ["FE_PROGRAM"], odd)
    f, status, err = run_unix(["connect"], None, program=odd)
    check(status == 0, "program ends", f, err)
    pairs = dict(fe.meta_pairs(f.hello))
    check(pairs.get("programName") == 'my"prog', "programName escaped: %r" % f.hello, f, err)
    check(pairs.get("protocolVersion") == "102" and pairs.get("interfaceVersion") == "110", "versions", f)
    check(f.hello.startswith('meta Connection {{encoding "'), "encoding first", f)


def scenario_autostart_bad_format():
    """No front end on the port and an autostart command without exactly one integer conversion."""
    prof = profile(gui_server_autostart_cmd="start-front-end %s", gui_connection_timeout="2")
    env = dict(os.environ, QBXPROFILE=prof, FE_ACTIONS="connect")
    env.pop("QBXSERVER", None)
    rt = fe.Runtime(["connect"], env={"QBXPROFILE": prof})
    status, out, err = rt.finish()
    check(status == 0 and reports(err)[0].startswith("connect -6300"), "refused format gives -6300", None, err)
    check("exactly one integer conversion" in err, "the message names the rule", None, err)


def scenario_tcp_display():
    """QBXSERVER host:3 is port 6403; autostart display from WINSTATIONNAME text#7 is port 6408."""
    for env, port, keys in [({"QBXSERVER": "127.0.0.1:3"}, 6403, {}),
                            ({"WINSTATIONNAME": "rdp#7", "DISPLAY": ""}, 6408,
                             {"gui_server_autostart_cmd": "true %d"})]:
        listener = fe.listen_tcp(port)
        e = dict(env)
        if keys:
            e["QBXPROFILE"] = profile(**keys)
        saved = os.environ.pop("QBXSERVER", None)
        rt = fe.Runtime(["connect"], env=e)
        if saved is not None:
            os.environ["QBXSERVER"] = saved
        f = fe.FrontEnd(fe.accept(listener, runtime=rt))
        f.handshake(fe.client_line(**GOOD))
        status, out, err = rt.finish()
        listener.close()
        check(status == 0 and reports(err)[0].startswith("connect 0"), "connected on %d" % port, f, err)


def listening_address(port):
    """Local address of the socket listening on port, from /proc/net/tcp."""
    with open("/proc/net/tcp") as fh:
        for line in fh.readlines()[1:]:
            parts = line.split()
            addr, p = parts[1].split(":")
            if int(p, 16) == port and parts[3] == "0A":
                return socket.inet_ntoa(bytes.fromhex(addr)[::-1])
    return None


def scenario_listen():
    """--gui-listen waits on 127.0.0.1 for the front end."""
    port = 6491
    rt = fe.Runtime(["connect", "refresh"], args=("--gui-listen", str(port)))
    # The runtime says so once its socket listens.
    check(rt.wait_for_line("listening on port:%d" % port), "the runtime listens", err=rt.err_head.decode())
    addr = listening_address(port)
    ch = fe.connect_tcp(port)
    f = fe.FrontEnd(ch)
    f.handshake(fe.client_line(**GOOD))
    f.expect_om()
    status, out, err = rt.finish()
    check(addr == "127.0.0.1", "listens on the loopback only, got %r" % addr, f, err)
    check("listening on port:%d" % port in err and "connection from 127.0.0.1 established" in err, "messages",
          f, err)
    check(status == 0 and reports(err)[0].startswith("connect 0"), "connected", f, err)


def scenario_pipe():
    """QBXGUI=2: the protocol on the program's standard input and output."""
    rt = fe.Runtime(["connect", "add 0 Window", "refresh", "wait"], env={"QBXGUI": "2"}, pipes=True)
    f = fe.FrontEnd(rt.channel())
    hello = f.handshake(fe.client_line(name="TEST", version="0.1"))
    check("encapsulation" not in hello, "no framing pairs on pipes", f)
    f.expect_om()
    f.expect_om()
    f.send_line(fe.event_line("ActionEvent", 1, idRef=1))
    n, recs, line = f.expect_om()
    check(recs == [("r", 0)], "exit removes the root", f)
    status, out, err = rt.finish()
    got = reports(err)
    check(status == 0 and got[0].startswith("connect 0 TEST 0.1"), "test client accepted on pipes", f, err)
    check("event ActionEvent idRef=1" in got, "event read from standard input", f, err)


def scenario_reset_connected():
    """The runtime's reset for another run of the program (the debugger's run command) after a front end
    connected on pipes: the disconnection releases the media name the connection set on the document
    without freeing it under the document, and the reset ends cleanly."""
    rt = fe.Runtime(["connect", "add 0 Window", "refresh", "reset"], env={"QBXGUI": "2"}, pipes=True)
    f = fe.FrontEnd(rt.channel())
    f.handshake(fe.client_line(name="TEST", version="0.1"))
    f.expect_om()
    f.expect_om()
    status, out, err = rt.finish()
    got = reports(err)
    check(status == 0 and "reset" in got and "Sanitizer" not in err, "reset after a connection ends cleanly", f,
          err)


def scenario_interrupt():
    """An INTR message while the program runs reaches it through SIGIO: without DEFER INTERRUPT it stops."""
    def script(f):
        f.expect_om()
        # The message goes once the program is in its "sleep" step (the step says so first).
        check(f.runtime.wait_for_line("fe: sleeping"), "the program sleeps", f)
        f.send_message(fe.INTR)

    f, status, err = run_unix(["connect", "refresh", "sleep 60", "intcount"], script,
                              answer=dict(GOOD, encapsulation="1"))
    check(status == 1 and "intcount" not in err, "interrupted while sleeping", f, err)


def scenario_ping():
    """PING messages during the wait are consumed; the wait goes on."""
    def script(f):
        f.expect_om()
        f.expect_om()
        f.send_message(fe.PING)
        f.send_message(fe.PING)
        f.send_line(fe.event_line("ActionEvent", 1, idRef=1))
        f.expect_om()
    f, status, err = run_unix(["add 0 Window", "refresh", "wait"], script, answer=dict(GOOD, encapsulation="1"))
    check(status == 0 and "event ActionEvent idRef=1" in reports(err), "event after pings", f, err)


def scenario_bind():
    """qbx_bind: the bound 4GL function receives each event the wait returns, as an om.DomNode."""
    def script(f):
        f.expect_om()
        f.expect_om()
        f.send_line(fe.event_line("ActionEvent", 1, idRef=1))
        f.expect_om()
    path = os.path.join(TMP, "fe.sock")
    listener = fe.listen_unix(path)
    prog = os.path.join(os.path.dirname(os.environ["FE_PROGRAM"]), "febind.42m")
    saved = os.environ["FE_PROGRAM"]
    os.environ["FE_PROGRAM"] = prog
    rt = fe.Runtime(["add 0 Window", "refresh", "wait"], env={"QBXSERVER": "unix://" + path})
    os.environ["FE_PROGRAM"] = saved
    f = fe.FrontEnd(fe.accept(listener, runtime=rt))
    f.handshake(fe.client_line(**GOOD))
    script(f)
    listener.close()
    status, out, err = rt.finish()
    check(status == 0 and "bound: ActionEvent" in out, "bound function called: %r" % out, f, err)


HERE = os.path.dirname(os.path.abspath(__file__))
CALLS = {
    # one return for three variables: the other two become NULL
    ("standard", "pair"): dict(result=0, returns=["ab!"]),
    ("standard", "cancelled"): dict(result=-2),
    ("mymod", "boom"): dict(result=5, errorMessage='disk "D" full'),
}


def run_fecall(files, args, zlib_on, calls=None, signalled=False, **client):
    """fecall.42m with ARGS against a framed front end holding FILES and answering CALLS (the standard
    table by default) with the further handshake answers CLIENT; returns (front end, status, out, err).
    SIGNALLED: from the first om line on (the runtime handles SIGIO by then), SIGIO is sent to the
    runtime over and over until it ends, so its waits are cut short by signals."""
    path = os.path.join(TMP, "fe.sock")
    env = {}
    answer = dict(GOOD, encapsulation="1", filetransfer="1", **client)
    if zlib_on:
        env["QBXPROFILE"] = profile(gui_protocol_format="zlib")
        answer["compression"] = "zlib"
    prog = os.path.join(os.path.dirname(os.environ["FE_PROGRAM"]), "fecall.42m")

    def before(f):
        f.files = dict(files)
        f.calls = CALLS if calls is None else calls

    def script(f):
        check(f.framed and (f.zin is not None) == zlib_on, "framed, zlib %s" % zlib_on, f)
        if not signalled:
            f.serve()
            return
        number, records, line = f.expect_om()
        done = threading.Event()

        def pester():
            while not done.is_set() and f.runtime.proc.poll() is None:
                try:
                    os.kill(f.runtime.proc.pid, signal.SIGIO)
                except ProcessLookupError:
                    return
                done.wait(0.0005)
        sender = threading.Thread(target=pester)
        sender.start()
        try:
            if ("r", 0) not in records:
                f.answer_function_calls()
                f.serve()
        finally:
            done.set()
            sender.join()

    return fe.serve_program(path, prog, script, answer, env=env, args=args, before=before)


def transfer_args(d):
    """Two puts (empty, 100 KB binary), two gets of what was put, a get of a file the front end lacks
    onto an existing local file."""
    return [os.path.join(d, "empty.src"), "empty.dat", os.path.join(d, "big.src"), "big.bin",
            "empty.dat", os.path.join(d, "empty.back"), "big.bin", os.path.join(d, "big.back"),
            "missing.bin", os.path.join(d, "kept.txt")]


def make_sources(d):
    os.makedirs(d)
    open(os.path.join(d, "empty.src"), "wb").close()
    with open(os.path.join(d, "big.src"), "wb") as out:
        out.write(bytes((i * 7919 + (i >> 8)) & 0xFF for i in range(100 * 1024)))
    with open(os.path.join(d, "kept.txt"), "w") as out:
        out.write("kept\n")


def scenario_frontcall():
    """Front calls answered from the table (result 0 with fewer returns, -2, a failure with its message)
    and a refresh; the program's output and the om lines against goldens, zlib on."""
    d = os.path.join(TMP, "fc")
    make_sources(d)
    f, status, out, err = run_fecall({}, transfer_args(d), True)
    oms = re.sub(r'\{procId "vm:\d+"\}', '{procId "vm:PID"}',
                 "".join(l[2:] + "\n" for l in f.transcript if l.startswith("< om ")))
    with open(os.path.join(HERE, "golden", "fecall.out")) as g:
        want_out = g.read()
    with open(os.path.join(HERE, "golden", "fecall.log")) as g:
        want_log = g.read()
    check(status == 0, "program ended with %d" % status, f, err)
    check(out == want_out, "stdout:\n%s\nexpected:\n%s" % (out, want_out), f, err)
    check(oms == want_log, "om lines:\n%s\nexpected:\n%s" % (oms, want_log), f, err)
    check(oms.endswith("{{rn 0}}\n"), "last line {{rn 0}}", f, err)


def scenario_filetransfer():
    """qbx_putfile / qbx_getfile of an empty file and a 100 KB binary file, framed with zlib off and on:
    bytes compared with cmp, BODY chunks of at most 32000 bytes both ways, STATUS of every transfer,
    a missing front-end file gives -8067, leaves the existing target as it was and no new file."""
    for zlib_on in (False, True):
        d = os.path.join(TMP, "ft%d" % zlib_on)
        make_sources(d)
        f, status, out, err = run_fecall({}, transfer_args(d), zlib_on)
        lines = [l for l in out.splitlines() if l[:4] in ("put ", "get ")]
        check(status == 0 and lines == ["put           0", "put           0", "get           0",
                                        "get           0", "get       -8067"],
              "zlib %s: transfer statuses %r" % (zlib_on, lines), f, err)
        with open(os.path.join(d, "big.src"), "rb") as src:
            check(f.files.get("big.bin") == src.read() and f.files.get("empty.dat") == b"",
                  "front end received the files", f, err)
        for a, b in (("empty.src", "empty.back"), ("big.src", "big.back")):
            r = subprocess.run(["cmp", os.path.join(d, a), os.path.join(d, b)], capture_output=True)
            check(r.returncode == 0, "zlib %s: cmp %s %s: %s" % (zlib_on, a, b, r.stdout), f, err)
        with open(os.path.join(d, "kept.txt")) as kept:
            check(kept.read() == "kept\n", "failed get changed its target", f, err)
        check(sorted(os.listdir(d)) == ["big.back", "big.src", "empty.back", "empty.src", "kept.txt"],
              "failed get left files: %r" % os.listdir(d), f, err)
        check(f.chunks == [32000, 32000, 32000, 6400], "put chunks %r" % f.chunks, f)
        sent = [l for l in f.transcript if l.startswith("> FILE_TRANSFER BODY")]
        check(len(sent) == 4 and all(int(l.split()[-1]) <= 32000 for l in sent), "get chunks", f)
        # the runtime's STATUS OK for both gets; the front end's own for the puts and the missing file
        got = [l for l in f.transcript if "FILE_TRANSFER STATUS" in l]
        check([l[0] for l in got] == [">", ">", "<", "<", ">"], "STATUS directions %r" % got, f)


def scenario_filetransfer_signals():
    """Signals arriving while the program waits on the front end (SIGIO over and over, from the first
    om line to the end) neither fail a front call nor a transfer: every status as without them and
    the files arrive whole."""
    d = os.path.join(TMP, "sig")
    make_sources(d)
    f, status, out, err = run_fecall({}, transfer_args(d), False, signalled=True)
    lines = [l for l in out.splitlines() if l[:4] in ("put ", "get ")]
    check(status == 0 and lines == ["put           0", "put           0", "get           0",
                                    "get           0", "get       -8067"], "transfer statuses %r" % lines, f, err)
    with open(os.path.join(HERE, "golden", "fecall.out")) as g:
        check(out == g.read(), "stdout:\n%s" % out, f, err)
    r = subprocess.run(["cmp", os.path.join(d, "big.src"), os.path.join(d, "big.back")], capture_output=True)
    check(r.returncode == 0, "cmp big.src big.back: %s" % r.stdout, f, err)


def scenario_filetransfer_fc():
    """A front end asking for transfers through front calls: each put is followed by the front call
    qbx_putfile(remote, remote); each get starts with qbx_getfile(remote, "../tmp_getfile.upload"),
    then fetches "tmp_getfile.upload"; a failing qbx_getfile gives -8067 and no transfer."""
    seen = []

    def putfile(f, params):
        seen.append(("put", params))
        return dict(result=0)

    def getfile(f, params):
        seen.append(("get", params))
        if params[0] not in f.files:
            return dict(result=1)
        f.files["tmp_getfile.upload"] = f.files[params[0]]
        return dict(result=0)

    calls = dict(CALLS)
    calls.update({("standard", "qbx_putfile"): putfile, ("standard", "qbx_getfile"): getfile})
    d = os.path.join(TMP, "fc")
    make_sources(d)
    f, status, out, err = run_fecall({}, transfer_args(d), False, calls, filetransferFC="1")
    lines = [l for l in out.splitlines() if l[:4] in ("put ", "get ")]
    check(status == 0 and lines == ["put           0", "put           0", "get           0",
                                    "get           0", "get       -8067"], "transfer statuses %r" % lines, f, err)
    check(seen == [("put", ["empty.dat", "empty.dat"]), ("put", ["big.bin", "big.bin"]),
                   ("get", ["empty.dat", "../tmp_getfile.upload"]), ("get", ["big.bin", "../tmp_getfile.upload"]),
                   ("get", ["missing.bin", "../tmp_getfile.upload"])], "front calls %r" % seen, f)
    r = subprocess.run(["cmp", os.path.join(d, "big.src"), os.path.join(d, "big.back")], capture_output=True)
    check(r.returncode == 0, "cmp big.src big.back: %s" % r.stdout, f, err)
    with open(os.path.join(d, "kept.txt")) as kept:
        check(kept.read() == "kept\n", "failed get changed its target", f, err)


def scenario_menu():
    """The MENU program (tests/vm/e2e/menu.qasm) run by qbxrun: options picked by ActionEvents, F5 and
    Control-x as KeyEvents, HIDE OPTION of an unknown name (-1168), NEXT OPTION to a hidden option
    (-1140), "exit" ends it; the program's output against a golden."""
    prog = os.path.join(os.path.dirname(os.environ["FE_PROGRAM"]), "menu.42m")

    def script(f):
        while f.mirror.find("MenuAction", name="exit") is None:
            f.expect_om()
        menu = f.mirror.find("Menu")
        check(menu["attrs"].get("text") == "Main", "menu title %r" % menu["attrs"], f)
        events = [("ActionEvent", "alter"), ("ActionEvent", "go"), ("KeyEvent", "F5"), ("KeyEvent", "Control-x"),
                  ("ActionEvent", "add"), ("ActionEvent", "hide"), ("ActionEvent", "next"), ("ActionEvent", "exit")]
        for n, (tag, what) in enumerate(events, 1):
            if tag == "ActionEvent":
                f.send_line(fe.event_line(tag, n, idRef=f.mirror.find("MenuAction", name=what)["id"]))
            else:
                f.send_line(fe.event_line(tag, n, keyName=what))
        try:
            while True:
                f.expect_om()
        except (EOFError, ConnectionResetError):
            pass

    f, status, out, err = fe.serve_program(os.path.join(TMP, "fe.sock"), prog, script, GOOD)
    with open(os.path.join(HERE, "golden", "menu.out")) as g:
        want = g.read()
    check(status == 0, "program ended with %d" % status, f, err)
    check(out == want, "stdout:\n%s\nexpected:\n%s" % (out, want), f, err)
    check("front-end event ignored" not in err, "every event was taken", f, err)


def scenario_dnd():
    """Rows moved between two tables: the front end drags row 1 of "left" (the program's ON DRAG START sets
    its own MIME type and buffer), enters "right", drags over and drops on its row 2, reports the move
    finished (the program then ends its dialog); the program's output against its golden."""
    prog = os.path.join(os.path.dirname(os.environ["FE_PROGRAM"]), "fednd.42m")

    def values(table):
        column = [c for c in table["children"] if c["tag"] == "TableColumn"][0]
        return [v["id"] for l in column["children"] if l["tag"] == "ValueList" for v in l["children"]]

    def script(f):
        m = f.mirror
        while not m.find("Dialog"):
            f.expect_om()
        left, right = m.find("Table", tabName="left"), m.find("Table", tabName="right")
        check(left["attrs"].get("canDrag") == "1" and left["attrs"].get("canDrop") == "0", "left drags only", f)
        check(right["attrs"].get("canDrop") == "1" and right["attrs"].get("canDrag") == "0", "right drops only", f)
        # The user picks the first row of "left", then drags it.
        f.send_line(fe.event_line("ConfigureEvent", 1, idRef=left["id"], currentRow=0))
        while m.nodes[left["id"]]["attrs"].get("currentRow") != "0":
            f.expect_om()
        f.send_line(fe.event_line("DragDropEvent", 2, idRef=left["id"], dndEventType="dragStart"))
        while not m.find("DragDropInfo", dndAccepted="1"):
            f.expect_om()
        info = m.find("DragDropInfo")["attrs"]
        check(info.get("dndMimeTypes") == "text/x-qbx-row" and info.get("dndBuffer") == "one" and
              info.get("dndCanMove") == "1" and info.get("dndOperation") == "move", "drag accepted: %r" % info, f)
        row2 = values(right)[1]
        for n, (ref, kind, more) in enumerate([
                (right["id"], "dragEnter", dict(dndOperation="move", dndMimeTypes=info["dndMimeTypes"])),
                (row2, "dragOver", dict(dndOperation="move")),
                (row2, "drop", dict(dndOperation="move", dndBuffer=info["dndBuffer"])),
                (left["id"], "dragFinished", dict(dndOperation="move"))]):
            f.send_line(fe.event_line("DragDropEvent", n + 3, idRef=ref, dndEventType=kind, **more))
        f.serve()

    f, status, out, err = fe.serve_program(os.path.join(TMP, "fe.sock"), prog, script, GOOD,
                                           env={"QBXRESOURCEPATH": HERE})
    with open(os.path.join(HERE, "golden", "fednd.out")) as g:
        want = g.read()
    check(status == 0, "program ended with %d" % status, f, err)
    check(out == want, "stdout:\n%s\nexpected:\n%s" % (out, want), f, err)


def scenario_long_line():
    """An event line is at most as long as the largest framed message (64 MB): a longer one, sent in plain
    mode without a line feed or spread over framed messages none of which holds one, is refused as a
    connection error (-6302) instead of being held whole."""
    limit = 64 * 1024 * 1024
    megabyte = b"x" * (1 << 20)
    for framed in (False, True):
        def script(f):
            f.expect_om()
            try:
                if framed:
                    for _ in range(3):  # three 30 MB messages, each below the message limit
                        f.send_message(fe.AUI, b"event " + megabyte * 30)
                else:
                    for _ in range(limit // len(megabyte) + 2):
                        f.send_raw(megabyte)
            except OSError:
                pass  # the runtime closed the connection on the refusal
        answer = dict(GOOD, encapsulation="1") if framed else GOOD
        f, status, err = run_unix(["connect", "wait"], script, answer=answer)
        got = reports(err)
        check(status == 0 and "none -6302" in got, "framed=%s: the long line refused: %r" % (framed, got), f, err)


# Datagrams to the message server's port come from this host or from another
# network namespace joined by a veth pair, when one can be made (root).
class ForeignHost:
    def __init__(self):
        pid = os.getpid()
        self.ns = "qbxh%d" % pid
        net = "10.213.%d.%d" % (pid % 250, 4 * (pid // 250 % 60))
        base = net.rsplit(".", 1)
        self.here = "%s.%d" % (base[0], int(base[1]) + 1)
        self.there = "%s.%d" % (base[0], int(base[1]) + 2)
        a, b = self.ns + "a", self.ns + "b"
        steps = [["ip", "netns", "add", self.ns], ["ip", "link", "add", a, "type", "veth", "peer", "name", b],
                 ["ip", "link", "set", b, "netns", self.ns], ["ip", "addr", "add", self.here + "/30", "dev", a],
                 ["ip", "link", "set", a, "up"], ["ip", "-n", self.ns, "addr", "add", self.there + "/30", "dev", b],
                 ["ip", "-n", self.ns, "link", "set", b, "up"]]
        self.ok = True
        for step in steps:
            try:
                r = subprocess.run(step, capture_output=True)
            except OSError:
                r = None
            if r is None or r.returncode != 0:
                self.ok = False
                self.close()
                return

    def send(self, data):
        code = "import socket,sys; socket.socket(socket.AF_INET, socket.SOCK_DGRAM).sendto(sys.stdin.buffer.read(), " \
               "(%r, 6600))" % self.here
        subprocess.run(["ip", "netns", "exec", self.ns, sys.executable, "-c", code], input=data, check=True)

    def close(self):
        subprocess.run(["ip", "link", "del", self.ns + "a"], capture_output=True)
        subprocess.run(["ip", "netns", "del", self.ns], capture_output=True)


def send_local(data):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.sendto(data, ("127.0.0.1", 6600))
    s.close()


def key_datagram(name):
    return ("event _om 0 {} {{KeyEvent 0 {{ keyName '%s' }} }}\n" % name).encode()


def scenario_message_server():
    """A MENU whose wait also reads the message server (UDP port 6600 on every address): a datagram is one
    whole line, taken only when it is exactly a key event from this host. An ActionEvent datagram for the
    menu's exit option, a datagram without a line feed and a key event from another host are dropped, and
    the front end's own event still arrives; a key event from 127.0.0.1 is taken. With
    qbxrun.messageServer.acceptRemote set, the other host's key event is taken."""
    prog = os.path.join(os.path.dirname(os.environ["FE_PROGRAM"]), "femsgmenu.42m")
    foreign = ForeignHost()
    if not foreign.ok:
        print("no network namespace here: the other host's datagrams are left out")

    def menu_ready(f):
        while f.mirror.find("MenuAction", name="exit") is None:
            f.expect_om()

    def until_closed(f):
        try:
            while True:
                f.expect_om()
        except (EOFError, ConnectionResetError):
            pass

    def refused(f):
        menu_ready(f)
        exit_id = f.mirror.find("MenuAction", name="exit")["id"]
        send_local((fe.event_line("ActionEvent", idRef=exit_id) + "\n").encode())
        send_local(b"x")
        if foreign.ok:
            foreign.send(key_datagram("F6"))
        send_local(key_datagram("F5"))
        f.send_line(fe.event_line("ActionEvent", idRef=exit_id))
        until_closed(f)

    def remote(f):
        menu_ready(f)
        foreign.send(key_datagram("F6"))
        until_closed(f)

    try:
        f, status, out, err = fe.serve_program(os.path.join(TMP, "fe.sock"), prog, refused, GOOD)
        check(status == 0 and out == "key\nexit\nend\n", "only the local key event taken: %r" % out, f, err)
        if foreign.ok:
            env = {"QBXPROFILE": profile(qbxrun_messageServer_acceptRemote="1")}
            f, status, out, err = fe.serve_program(os.path.join(TMP, "fe.sock"), prog, remote, GOOD, env=env)
            check(status == 0 and out == "remote\nend\n", "the other host's key taken: %r" % out, f, err)
    finally:
        foreign.close()


def menu_without_whenever():
    """The MENU program (tests/vm/e2e/menu.qasm) without its WHENEVER ERROR CONTINUE, so that an error stops it."""
    with open(os.path.join(HERE, "..", "vm", "e2e", "menu.qasm")) as src:
        text = src.read().replace("    catch start 2 0 0\n", "")
    source, prog = os.path.join(TMP, "menu.qasm"), os.path.join(TMP, "menu.42m")
    if not os.path.exists(prog):
        with open(source, "w") as out:
            out.write(text)
        subprocess.run([os.path.join(os.environ["QBXDIR"], "bin", "qbxasm"), "-o", prog, source], check=True)
    return prog


def scenario_front_end_gone():
    """The front end goes away while a MENU waits: the error says why the front end cannot be read from.
    Then CLOSEAPP from the front end: the program ends with status 1 and a line saying why. The MENU program
    runs without its WHENEVER ERROR CONTINUE, so that the error stops it."""
    prog = menu_without_whenever()

    def menu_then(action):
        def script(f):
            while f.mirror.find("MenuAction", name="exit") is None:
                f.expect_om()
            if action(f) is None:
                f.expect_closed()
        return script

    f, status, out, err = fe.serve_program(os.path.join(TMP, "fe.sock"), prog, menu_then(lambda f: f.ch.close() or True),
                                           GOOD)
    check(status == 1, "program ended with %d" % status, f, err)
    gone = [l for l in err.splitlines() if l.startswith("The front end cannot be read from: ")]
    check(gone and gone[0] != "The front end cannot be read from: ", "the reason is named", f, err)

    f, status, out, err = fe.serve_program(os.path.join(TMP, "fe.sock"), prog,
                                           menu_then(lambda f: f.send_message(fe.CLOSEAPP)),
                                           dict(GOOD, encapsulation="1"))
    check(status == 1, "program ended with %d" % status, f, err)
    check("The program ends: the front end closed the application." in err, "the reason is named", f, err)


def scenario_fatal_box():
    """A front end of the wrong version: the MENU statement fails with -8141, an ordinary error. The MENU
    program as it is (WHENEVER ERROR CONTINUE) goes on after the statement and ends normally. Without its
    WHENEVER ERROR the program stops with -8141, and before it ends the error is shown in the message box of
    the installed library module qbxdialog (a dialog-style Menu holding the text) until the user closes it;
    the error is printed once, nothing follows it. Then the same with an installation without qbxdialog: no
    box, one added line naming the module, no second error."""
    old = dict(name="GDC", version="3.20")
    shipped = os.path.join(os.path.dirname(os.environ["FE_PROGRAM"]), "menu.42m")
    f, status, out, err = fe.serve_program(os.path.join(TMP, "fe.sock"), shipped, lambda f: f.expect_closed(), old)
    check(status == 0 and out.endswith("end\n"), "the error is handled: %d %r" % (status, out), f, err)
    prog = menu_without_whenever()

    def box(f):
        while f.mirror.find("Menu", style="dialog") is None:
            f.expect_om()
        menu = f.mirror.find("Menu", style="dialog")
        check(menu["attrs"].get("text") == "ERROR" and "-8141" in menu["attrs"].get("comment", ""),
              "the box holds the error: %r" % menu["attrs"], f)
        ok = f.mirror.find("MenuAction", name="ok")
        check(ok is not None, "the box has its OK option", f)
        f.send_line(fe.event_line("ActionEvent", 1, idRef=ok["id"]))
        f.expect_closed()

    f, status, out, err = fe.serve_program(os.path.join(TMP, "fe.sock"), prog, box, old)
    check(status == 1, "program ended with %d" % status, f, err)
    check(err.count("-8141") == 1 and "version seen:3.20" in err, "the error is printed once", f, err)
    for second in ("error handler", "-6206", "-1338", "qbxdialog"):
        check(second not in err, "nothing after the error: %r" % second, f, err)

    inst = os.path.join(TMP, "noqbxdialog")
    os.makedirs(os.path.join(inst, "lib"))
    for sub in ("msg", "etc"):
        os.symlink(os.path.join(os.environ["QBXDIR"], sub), os.path.join(inst, sub))
    f, status, out, err = fe.serve_program(os.path.join(TMP, "fe.sock"), prog, lambda f: f.expect_closed(), old,
                                           env={"QBXDIR": inst})
    check(status == 1, "program ended with %d" % status, f, err)
    check(err.count("-8141") == 1, "the error is printed once", f, err)
    check("the library module 'qbxdialog' is not on the module path" in err, "the missing module is named", f, err)
    for second in ("error handler", "-6206", "-1338"):
        check(second not in err, "no second error: %r" % second, f, err)


# nanosleep and clock_nanosleep as /proc/PID/syscall numbers them on this machine
SLEEP_CALLS = {"x86_64": (35, 230), "aarch64": (101, 115)}


def wait_sleeping(f):
    """Until the program is blocked in the system's sleep (its state is read from /proc, bounded)."""
    calls = SLEEP_CALLS.get(platform.machine(), ())
    deadline = time.time() + fe.BOUND
    while time.time() < deadline:
        try:
            with open("/proc/%d/syscall" % f.runtime.proc.pid) as state:
                nr = state.read().split()[0]
        except (OSError, IndexError):
            nr = ""
        if nr.isdigit() and int(nr) in calls:
            return
        check(f.runtime.proc.poll() is None, "the program ended before it slept", f)
        time.sleep(0.01)
    raise AssertionError("the program never slept")


def status_updates(f, n):
    """The runtime statuses of the next N om lines, each an update of the root's runtimeStatus alone."""
    statuses = []
    for _ in range(n):
        _, recs, line = f.expect_om()
        check(len(recs) == 1 and recs[0][:2] == ("u", 0) and list(recs[0][2]) == ["runtimeStatus"],
              "an update of the runtime status alone: %r" % line, f)
        statuses.append(recs[0][2]["runtimeStatus"])
    return statuses


def scenario_run_and_sleep():
    """ferun.42m: base.Application.reloadResources replaces the action defaults the front end holds by those
    along the new path; each RUN WITHOUT WAITING in line mode sends the runtime status childstart, then
    processing, each in an update of its own; one in form mode sends nothing. The SLEEP that follows ends
    at the front end's close request (a plain "close" line or a CLOSEAPP message) with the program, and at
    an interrupt under DEFER INTERRUPT alone, long before its 600 seconds. A StartMenu command run without
    waiting sends the same two updates."""
    first, second = os.path.join(TMP, "res1"), os.path.join(TMP, "res2")
    for d, body in ((first, '<ActionDefault name="editcopy" text="Copy A"/>'),
                    (second, '<ActionDefault name="editcopy" text="Copy B"/>'
                             '<ActionDefault name="interrupt" text="Halt"/>')):
        os.makedirs(d)
        with open(os.path.join(d, "default.4ad"), "w") as out:
            out.write("<ActionDefaultList>%s</ActionDefaultList>\n" % body)
    prog = os.path.join(os.path.dirname(os.environ["FE_PROGRAM"]), "ferun.42m")

    def defaults(f):
        return {n["attrs"].get("name"): n["attrs"].get("text") for n in f.mirror.nodes.values()
                if n["tag"] == "ActionDefault"}

    def play(wake):
        def script(f):
            while defaults(f) != {"editcopy": "Copy A"}:
                f.expect_om()
            f.expect_om()
            check(defaults(f) == {"editcopy": "Copy B", "interrupt": "Halt"}, "reloaded: %r" % defaults(f), f)
            statuses = status_updates(f, 4)
            check(statuses == ["childstart", "processing"] * 2, "statuses %r" % statuses, f)
            wait_sleeping(f)
            waiting, _, _ = select.select([f.ch.sock], [], [], 0)
            check(not waiting and not f.buf and not f.lines, "nothing more before the SLEEP", f)
            wake(f)
        return script

    cases = [
        # client answer, second program argument, the front end's request, status, output
        (GOOD, "", lambda f: f.send_line("close"), 1, ""),
        (dict(GOOD, encapsulation="1"), "", lambda f: f.send_message(fe.CLOSEAPP), 1, ""),
        (dict(GOOD, encapsulation="1"), "defer", lambda f: f.send_message(fe.INTR), 0, "woke          1\n"),
    ]
    for answer, arg, wake, want_status, want_out in cases:
        f, status, out, err = fe.serve_program(os.path.join(TMP, "fe.sock"), prog, play(wake), answer,
                                               env={"QBXRESOURCEPATH": first}, args=(second, arg))
        check(status == want_status and out == want_out, "%s %r: status %d, output %r" % (
            answer, arg, status, out), f, err)
        if want_status == 1:
            check("The program ends: the front end closed the application." in err, "the reason is named", f, err)

    # A StartMenu command without waiting runs the same way (qbxRun): the same two updates after its event.
    def start_menu(f):
        while f.mirror.find("StartMenuCommand") is None:
            f.expect_om()
        f.send_event("ActionEvent", idRef=f.mirror.find("StartMenuCommand")["id"])
        statuses = status_updates(f, 2)
        check(statuses == ["childstart", "processing"], "statuses %r" % statuses, f)
    f, status, err = run_unix(["connect", "add 0 StartMenu", "add last StartMenuGroup", "add last StartMenuCommand",
                               "set last exec true", "wait"], start_menu)
    check(status == 0 and any(r.startswith("event ActionEvent") for r in reports(err)), "the event after the run",
          f, err)


if __name__ == "__main__":
    fe.run_scenario(globals(), TMP)
