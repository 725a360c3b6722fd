"""The errors a user meets first, each shown with its text and its detail:
small programs that stop on an error of the web-services classes are run
with qbxrun (the installed binding modules and message files), and the error
display on standard error must read as the table below says.

Two more stop before the program runs: an extension that is nowhere (the
folders searched are named) and a module of another format version; a
DATABASE statement names the database file it could not open.

Usage: run_error_texts.py QBXASM QBXRUN SOURCE_DIR WORK

Peers are on 127.0.0.1 only: a socket that holds a port (a server that
cannot listen there), a bound socket that does not listen (a refused
connection) and a TLS server whose certificate is its own.
"""
import os
import resource
import socket
import ssl
import subprocess
import sys
import threading

BOUND = 60  # seconds; only stops a hung program


def main():
    qbxasm, qbxrun, source_dir, work = sys.argv[1:5]
    os.makedirs(work, exist_ok=True)
    for name in ("errstart", "errhttp", "errxml", "errkey"):
        subprocess.run([qbxasm, "-o", os.path.join(work, name + ".42m"), os.path.join(source_dir, name + ".qasm")],
                       check=True)
    # Two modules the runtime refuses before they run: one importing an
    # extension that is nowhere, one written in another format version.
    for name, text in (("errnoext", "module errnoext\n  extension nosuchext\n  function main\n    code\n"
                                    "      ret\n    end\n  end\nend\n"),
                       ("errversion", "version 30\nmodule errversion\n  function main\n    code\n      ret\n"
                                      "    end\n  end\nend\n"),
                       # DATABASE nosuch
                       ("errdb", "module errdb\n  modref \"<builtin>\"\n  const string \"nosuch\"\n  type integer\n"
                                 "  methodref rts_sql_database 3 0 module 0\n  function main\n    code\n"
                                 "      pushCon 0\n      pushInt 0\n      pushInt 0\n      call0 0\n      ret\n"
                                 "    end\n  end\nend\n")):
        with open(os.path.join(work, name + ".qasm"), "w") as f:
            f.write(text)
        subprocess.run([qbxasm, "-o", os.path.join(work, name + ".42m"), os.path.join(work, name + ".qasm")],
                       check=True)

    busy = socket.socket()
    busy.bind(("127.0.0.1", 0))
    busy.listen(1)
    busy_port = busy.getsockname()[1]
    closed = socket.socket()
    closed.bind(("127.0.0.1", 0))  # bound, never listening: connections are refused
    closed_port = closed.getsockname()[1]
    tls_port = start_tls_server(work)
    with open(os.path.join(work, "bad.xml"), "w") as f:
        f.write("<a>\n  <b>\n</a>\n")
    missing_key = os.path.join(work, "no-such-key.pem")

    # program, environment, the lines the error display begins with, and a
    # descriptor limit to start under (optional)
    cases = [
        ("errstart", {"QBXAPPSERVER": str(busy_port)},
         ["Error number -15504.",
          "The web-service server cannot start: cannot listen on 127.0.0.1:%d: Address already in use" % busy_port,
          "Check that no other program uses the port (QBXAPPSERVER) and that the address is one of this machine."]),
        # Started under a descriptor limit that leaves no room for a client.
        ("errstart", {"QBXAPPSERVER": "0"},
         ["Error number -15504.",
          "The web-service server cannot start: cannot serve a client: the descriptor limit ("], 8),
        ("errstart", {"QBXAPPSERVER": "garbage"},
         ["Error number -15514.",
          "The web-service port is not valid: QBXAPPSERVER is 'garbage'",
          "QBXAPPSERVER must hold a port number from 0 to 65535, or host:port of an application server."]),
        ("errhttp", {"QBXTEST_URL": "htp://x"},
         ["Error number -15548.",
          "The URL is not valid: it must begin with http:// or https:// and name a host."]),
        ("errhttp", {"QBXTEST_URL": "http://127.0.0.1:%d/x" % closed_port},
         ["Error number -15553.",
          "The connection failed: cannot connect to 127.0.0.1:%d: Connection refused" % closed_port]),
        ("errhttp", {"QBXTEST_URL": "http://no-such-host.invalid/"},
         ["Error number -15553.",
          "The connection failed: cannot connect to no-such-host.invalid:80: "
          "name resolution failed for 'no-such-host.invalid' ("]),
        ("errhttp", {"QBXTEST_URL": "https://127.0.0.1:%d/x" % tls_port},
         ["Error number -15553.",
          "The connection failed: TLS connection to 127.0.0.1:%d failed: "
          "Peer certificate is issued by a company not in our CA list" % tls_port]),
        ("errkey", {"QBXTEST_FILE": missing_key},
         ["Error number -15648.",
          "The XML security operation failed: Unable to open file : " + missing_key]),
        ("errxml", {"QBXTEST_FILE": "bad.xml"},
         ["Error number -15632.",
          "The XML document cannot be loaded: Unable to load document: FILE 'bad.xml', LINE 3, COL 5: "
          "Opening and ending tag mismatch: b line 2 and a"]),
        ("errnoext", {},
         ["Error number -6220.",
          "The C extension 'nosuchext' cannot be loaded: No such file or directory.",
          "The file nosuchext.so was looked for in the current folder (%s), the program's folder (%s), "
          "QBXLDPATH (not set) and the installation (" % (os.path.realpath(work), os.path.realpath(work))]),
        ("errversion", {},
         ["Error number -6201.",
          "The module file 'errversion.42m' was written for another version of the runtime.",
          "File 'errversion.42m', offset 7: the module has format version 30 and this runtime reads version 31: "
          "compile it again for this runtime."]),
        ("errdb", {"DBPATH": os.path.join(work, "none")},
         ["SQL statement error number -6372 (-14).",
          "unable to open database file: %s/nosuch ('nosuch' is in none of the DBPATH folders %s/none)"
          % (os.path.realpath(work), work)]),
    ]
    failures = []
    for program, extra, expected, *limit in cases:
        env = dict(os.environ, **extra)
        env.pop("QBXLDPATH", None)
        if "QBXAPPSERVER" not in extra:
            env.pop("QBXAPPSERVER", None)
        run = subprocess.run([qbxrun, program + ".42m"], cwd=work, env=env, capture_output=True, text=True,
                             timeout=BOUND, preexec_fn=descriptor_limit(limit))
        lines = run.stderr.split("\n")
        good = run.returncode == 1 and len(lines) >= len(expected) and all(
            got == want or (want.endswith("(") and got.startswith(want)) for got, want in zip(lines, expected))
        if not good:
            failures.append("%s %s: status %d, stderr:\n%s" % (program, extra, run.returncode, run.stderr))
    for f in failures:
        print(f)
    print("%d passed, %d failed" % (len(cases) - len(failures), len(failures)))
    return 1 if failures else 0


def descriptor_limit(limit):
    """What a child runs before qbxrun: the descriptor limit it starts under."""
    if not limit:
        return None
    return lambda: resource.setrlimit(resource.RLIMIT_NOFILE, (limit[0], limit[0]))


def start_tls_server(work):
    """A TLS server on 127.0.0.1 with a self-signed certificate; it serves
    handshakes until the driver ends."""
    key = os.path.join(work, "self.key")
    crt = os.path.join(work, "self.crt")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                    "-nodes", "-keyout", key, "-out", crt, "-days", "2", "-subj", "/CN=127.0.0.1"],
                   check=True, capture_output=True)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(crt, key)
    server = socket.socket()
    server.bind(("127.0.0.1", 0))
    server.listen(4)

    def serve():
        while True:
            conn, _ = server.accept()
            try:
                context.wrap_socket(conn, server_side=True).close()
            except (ssl.SSLError, OSError):
                conn.close()

    threading.Thread(target=serve, daemon=True).start()
    return server.getsockname()[1]


if __name__ == "__main__":
    sys.exit(main())
