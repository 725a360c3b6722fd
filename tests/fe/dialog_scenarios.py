"""Dialog programs against the scripted front end: each runs a program of
tests/vm/e2e under qbxrun, plays the user's part from the tree it mirrors and
compares what the program prints with its golden file. Run as:
dialog_scenarios.py NAME (environment as for scenarios.py, plus FE_FORMS, the
form directory)."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import fe  # noqa: E402
import scenarios  # noqa: E402
from scenarios import GOOD, TMP, check  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))


def run_program(name, script):
    """Program NAME.42m against a front end on a unix socket; script(front end) plays the user.
    Returns (front end, status, out, err)."""
    prog = os.path.join(os.path.dirname(os.environ["FE_PROGRAM"]), name + ".42m")
    return fe.serve_program(os.path.join(TMP, "fe.sock"), prog, script, GOOD, options=("-e", "feext"),
                            env={"FE_ACTIONS": "", "QBXRESOURCEPATH": os.environ["FE_FORMS"]})


def under(f, node, tag, **attrs):
    """The first node with that tag and attributes in the subtree of node."""
    for c in node["children"]:
        if c["tag"] == tag and all(c["attrs"].get(k) == v for k, v in attrs.items()):
            return c
        found = under(f, c, tag, **attrs)
        if found:
            return found
    return None


def wait_until(f, ready):
    while not ready():
        f.expect_om()


def until_exit(f):
    """Reads om lines until the program removes the root at its end."""
    while True:
        _, recs, _ = f.expect_om()
        if ("r", 0) in recs:
            return


def golden(name, out, f, err):
    with open(os.path.join(HERE, "golden", name + ".out")) as g:
        want = g.read()
    check(out == want, "stdout:\n%s\nexpected:\n%s" % (out, want), f, err)


def scenario_parallel_dialogs():
    """START DIALOG in two windows and a qbx_eventLoop loop: the second window's dialog first, then the
    front end switches to the first window (currentWindow) and works there, each dialog ends with its
    TERMINATE DIALOG, and the loop ends when no dialog is left."""
    def script(f):
        def action(window, name):
            w = f.mirror.find("Window", name=window)
            d = w and under(f, w, "Dialog")
            a = d and under(f, d, "Action", name=name)
            return a["id"] if a else None

        def ready():
            root = f.mirror.root
            return (root is not None and root["attrs"].get("runtimeStatus") == "interactive" and
                    all(action(w, n) for w in ("w1", "w2") for n in ("go", "stop")))
        wait_until(f, ready)
        w1 = f.mirror.find("Window", name="w1")["id"]
        f.send_event("ActionEvent", idRef=action("w2", "go"))
        f.send_event("ConfigureEvent", idRef=0, currentWindow=w1)
        f.send_event("ActionEvent", idRef=action("w1", "go"))
        f.send_event("ActionEvent", idRef=action("w1", "stop"))
        f.send_event("ActionEvent", idRef=action("w2", "stop"))
        until_exit(f)

    f, status, out, err = run_program("parallel", script)
    check(status == 0, "program ended with %d" % status, f, err)
    golden("parallel", out, f, err)


def scenario_dynamic_dialog():
    """ui.Dialog.createInputByName and a nextEvent loop: BEFORE INPUT first, the field's BEFORE FIELD,
    the actions by name; a value set by the program reaches the form at the next event. Then, without
    waiting: a CONSTRUCT's condition from criteria the program set, ON TIMER refused after a sub-dialog
    was added (-8112), an unknown screen record (-1108) and an unknown type (-8112) still giving a dialog."""
    def field(f, col):
        return f.mirror.find("FormField", colName=col)

    def script(f):
        def ready():
            root = f.mirror.root
            return (root is not None and root["attrs"].get("runtimeStatus") == "interactive" and
                    f.mirror.find("Action", name="quit") is not None and field(f, "qty") is not None)
        wait_until(f, ready)
        f.send_event("ActionEvent", idRef=f.mirror.find("Action", name="go")["id"])
        wait_until(f, lambda: field(f, "qty")["attrs"].get("value") == "7")
        f.send_event("ActionEvent", idRef=f.mirror.find("Action", name="quit")["id"])
        until_exit(f)

    f, status, out, err = run_program("dynamic", script)
    check(status == 0, "program ended with %d" % status, f, err)
    golden("dynamic", out, f, err)


if __name__ == "__main__":
    fe.run_scenario(globals(), TMP)
