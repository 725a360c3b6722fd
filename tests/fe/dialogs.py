"""Interactive programs (INPUT, CONSTRUCT, DISPLAY ARRAY, DIALOG blocks) against
the scripted front end: each program of tests/vm/e2e is assembled, run under
qbxrun on a unix socket, and driven by events the way a front end sends them;
its output and the whole exchange are compared with goldens (golden/NAME.out,
golden/NAME.log). Run as: dialogs.py NAME (environment: FE_QBXRUN, QBXDIR;
FE_UPDATE=1 rewrites the goldens)."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import fe  # noqa: E402

E2E = os.path.join(HERE, "..", "vm", "e2e")
TMP = tempfile.mkdtemp(prefix="qbxdlg.")
GOOD = dict(name="GDC", version="4.01.02")


def check(cond, what, s=None):
    if not cond:
        raise AssertionError(what + ("\n" + s.report() if s else ""))


def assemble(name):
    out = os.path.join(TMP, name + ".42m")
    if not os.path.exists(out):
        qbxasm = os.path.join(os.path.dirname(os.environ["FE_QBXRUN"]), "qbxasm")
        subprocess.run([qbxasm, "-o", out, os.path.join(E2E, name + ".qasm")], check=True)
    return out


class Session:
    """One program under qbxrun with the scripted front end on a unix socket."""

    def __init__(self, name, env=None, args=(), answer=None):
        listener, rt = fe.start_program(os.path.join(TMP, "fe.sock"), assemble(name),
                                        dict({"QBXRESOURCEPATH": os.path.join(E2E, "forms")}, **(env or {})),
                                        args=args, cwd=TMP)
        self.proc = rt.proc
        self.out = self.err = ""
        self.f = None
        try:
            self.f = fe.FrontEnd(fe.accept(listener, runtime=rt))
            self.f.handshake(fe.client_line(**(answer or GOOD)))
        finally:
            listener.close()
        self.ended = False
        self.number = 0

    def report(self):
        return "stdout:\n%s\nstderr:\n%s\ntranscript:\n%s" % (self.out, self.err, "\n".join(self.f.transcript)
                                                             if self.f else "")

    # -- reading
    def wait(self):
        """Reads om lines until the runtime waits for the user (root runtimeStatus "interactive") or ends."""
        while True:
            _, records, _ = self.f.expect_om()
            if ("r", 0) in records:
                self.ended = True
                return
            root = self.f.mirror.root
            if root and root["attrs"].get("runtimeStatus") == "interactive":
                return

    def node(self, tag, **attrs):
        n = self.f.mirror.find(tag, **attrs)
        check(n is not None, "no %s node %r in the tree" % (tag, attrs), self)
        return n

    def field(self, name):
        for tag in ("FormField", "TableColumn", "Matrix"):
            n = self.f.mirror.find(tag, colName=name)
            if n is not None:
                return n
        check(False, "no field %s" % name, self)

    def cell(self, column, row):
        """The Value node showing that row (page-relative) of a table column."""
        values = [c for c in self.field(column)["children"] if c["tag"] == "ValueList"][0]["children"]
        return values[row]

    def active_action(self, name):
        """The Action node of that name under the active Dialog or Menu node."""
        for n in self.f.mirror.nodes.values():
            if n["tag"] == "Action" and n["attrs"].get("name") == name:
                p = self.f.mirror.nodes.get(n["parent"])
                if p and p["attrs"].get("active") == "1":
                    return n
        check(False, "no active action %s" % name, self)

    def focus(self):
        root = self.f.mirror.root
        n = self.f.mirror.nodes.get(int(root["attrs"].get("focus", "0")))
        return n

    # -- events
    def send(self, tag, **attrs):
        self.number += 1
        self.f.send_line(fe.event_line(tag, self.number, **attrs))
        self.wait()

    def action(self, name):
        self.send("ActionEvent", idRef=self.active_action(name)["id"])

    def value(self, name, text):
        self.send("ConfigureEvent", idRef=self.field(name)["id"], value=text)

    def click(self, name):
        self.send("ConfigureEvent", idRef=self.field(name)["id"], cursor=0)

    def key(self, name):
        self.send("KeyEvent", keyName=name)

    def finish(self, timeout=fe.BOUND):
        if not self.ended:
            self.wait()
        check(self.ended, "the program did not end", self)
        try:
            out, err = self.proc.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            out, err = self.proc.communicate()
        self.out, self.err = out.decode("utf-8", "replace"), err.decode("utf-8", "replace")
        return self.proc.returncode

    def golden(self, name, exchange=True):
        """Program output and exchange against golden/NAME.out and golden/NAME.log (the output alone when
        not exchange)."""
        log = re.sub(r'"vm:\d+"', '"vm:PID"', "\n".join(self.f.transcript) + "\n")
        log = re.sub(r'\{programName "[^"]*"\}', "", log)
        for suffix, got in ((".out", self.out), (".log", log))[:2 if exchange else 1]:
            path = os.path.join(HERE, "golden", name + suffix)
            if os.environ.get("FE_UPDATE"):
                with open(path, "w") as g:
                    g.write(got)
            with open(path) as g:
                want = g.read()
            check(got == want, "%s differs from the golden:\n%s\nexpected:\n%s" % (suffix, got, want), self)


def run(name, script, env=None, args=(), ignored=()):
    """Runs the program NAME with script(session) playing the user; every event must be taken, but for those
    ignored with one of the texts in ignored."""
    s = Session(name, env=env, args=args)
    try:
        script(s)
        status = s.finish()
    except Exception:
        try:
            s.proc.kill()
            out, err = s.proc.communicate(timeout=20)
            s.out, s.err = out.decode("utf-8", "replace"), err.decode("utf-8", "replace")
        except Exception:
            pass
        raise AssertionError(traceback.format_exc() + "\n" + s.report())
    check(status == 0, "the program ended with %d" % status, s)
    refused = [l for l in s.err.splitlines() if l.startswith("front-end event ignored")]
    check(all(l.split(": ", 1)[-1] in ignored for l in refused), "every event was taken", s)
    return s


# ---- scenarios

def scenario_input():
    """INPUT BY NAME name, qty: values arrive as ConfigureEvents, a click moves to qty (BEFORE FIELD qty: 1),
    Tab over a value that is no number shows the error and stays, ON ACTION go (2), accept runs AFTER INPUT (3)
    and ends the statement with the values in the variables;
    an INPUT of NOENTRY fields only ends at its first wait without BEFORE INPUT."""
    def script(s):
        s.wait()
        check(s.focus()["attrs"].get("colName") == "name", "focus on name first", s)
        s.value("name", "Alice")
        s.click("qty")
        check(s.focus()["attrs"].get("colName") == "qty", "focus on qty", s)
        s.value("qty", "4x")
        s.key("Tab")
        error = s.f.mirror.find("Message", type="error")
        check(error is not None and s.focus()["attrs"].get("colName") == "qty",
              "a value that is no number keeps the focus in qty with an error", s)
        s.value("qty", "42")
        s.action("go")
        s.action("accept")
    s = run("input", script)
    check(s.out == "          1\n          2\n          3\ninput Alice|         42|          0\nnoentry           0\n",
          "output", s)
    s.golden("input")


def scenario_dialogblock():
    """A DIALOG block with an INPUT and a DISPLAY ARRAY sub-dialog, run twice: BEFORE DIALOG (1), the focus
    starts in the INPUT declared first, a click on qty (BEFORE FIELD: 4), ON ACTION go (2), a row of the
    table (BEFORE ROW: 5), ON ACTION cancel (3) ends it; the second time the window's close action runs the
    cancel block, which also answers close."""
    def script(s):
        s.wait()
        check(s.focus()["attrs"].get("colName") == "name", "focus on the INPUT's first field", s)
        s.value("name", "Bob")
        s.click("qty")
        s.value("qty", "7")
        s.action("go")
        s.send("ConfigureEvent", idRef=s.node("Table")["id"], currentRow=2)
        check(s.focus()["tag"] == "Table", "focus on the table", s)
        s.action("cancel")
        s.action("close")
    s = run("dialog", script)
    check(s.out == "          1\n          4\n          2\n          5          3\n          3\n"
          "dialog Bob|          7|          0\n          1\n          3\ndialog |           |          0\n",
          "output", s)
    s.golden("dialogblock")


MESSAGE_8111 = "This field does not accept input: its value stays as it was."
SQLITE3 = shutil.which("sqlite3") or "sqlite3"
ROWS = [(1, 5, "apple"), (2, 3, "banana"), (3, 5, "cherry"), (4, 7, "apricot"), (5, 9, "date"), (6, 5, "elder"),
        (7, 2, "fig"), (8, 6, "grape")]


def scenario_construct():
    """CONSTRUCT BY NAME over id, c, s: nothing typed, a value, a range, a list and a pattern; each query runs
    through the SQLite driver and gives the rows the sqlite3 CLI gives for the same condition; cancel ends."""
    db = os.path.join(TMP, "fixture.db")
    values = ", ".join("(%d, %d, '%s')" % r for r in ROWS)
    subprocess.run([SQLITE3, db, "create table t (id integer, c integer, s varchar(10)); "
                    "insert into t values %s;" % values], check=True)
    cases = [({}, " 1=1"), ({"c": "5"}, "c=5"), ({"id": "2:5"}, "id between 2 and 5"),
             ({"c": "3|7"}, "c in (3,7)"), ({"s": "ap*"}, None)]

    def script(s):
        s.wait()
        # a value for a field not current that is no condition for its type: refused at accept, focus there
        s.value("c", "abc")
        s.action("accept")
        check(s.f.mirror.find("Message", type="error") is not None and s.focus()["attrs"].get("colName") == "c",
              "the condition on c refused", s)
        s.value("c", "")
        for typed, _ in cases:
            for name, text in typed.items():
                s.value(name, text)
            s.action("accept")
        s.action("cancel")
    s = run("construct", script, args=[db])
    blocks = s.out.split("query [")[1:]
    check(len(blocks) == len(cases) and s.out.endswith("          1\ndone\n"), "one block per query", s)
    for (typed, want), block in zip(cases, blocks):
        query, rest = block.split("]\n", 1)
        if want is not None:
            check(query == want, "query %r for %r, expected %r" % (query, typed, want), s)
        rows = [l for l in rest.splitlines() if "|" in l]
        cli = subprocess.run([SQLITE3, db, "select id, c, s from t where %s order by id" % cli_condition(query)],
                             capture_output=True, text=True, check=True).stdout.splitlines()
        check(rows == cli and rows, "rows for %r: %r, sqlite3 gives %r" % (query, rows, cli), s)
    s.golden("construct")


def cli_condition(query):
    """The condition as the sqlite3 CLI takes it (a MATCHES pattern becomes GLOB)."""
    return re.sub(r"(\w+) matches '([^']*)'", r"\1 glob '\2'", query)


def scenario_displayarray():
    """DISPLAY ARRAY of 100 rows: BEFORE ROW (1) on entry and on each row move (a click on a row, nextrow,
    lastrow), ON ACTION print (2), ON KEY (F5) (3) fired as its action and as a key, accept ends it; then the
    array with FOCUSONFIELD: a value typed into a column is refused with -8111 and the array keeps its value;
    right and left go field by field, across the end of a row to the next row and back (BEFORE ROW: 4)."""
    def script(s):
        s.wait()
        s.action("print")
        s.action("f5")
        s.key("F5")
        check(s.node("Table")["attrs"].get("currentRow") == "0", "the first row is current at the start", s)
        s.send("ConfigureEvent", idRef=s.node("Table")["id"], currentRow=56)
        table = s.node("Table")["attrs"]
        check((table.get("currentRow"), table.get("offset")) == ("56", "47"), "currentRow counts from the first row "
              "of the array, not of the page: %r" % table, s)
        s.action("nextrow")
        s.action("lastrow")
        s.action("accept")
        check(s.node("Table")["attrs"].get("focusOnField") == "1", "FOCUSONFIELD shown on the table", s)
        s.send("ConfigureEvent", idRef=s.cell("item", 0)["id"], value="typed")
        error = s.node("Message", type="error")
        check(error["attrs"].get("text") == MESSAGE_8111, "-8111 on the error line", s)
        check(s.cell("item", 0)["attrs"].get("value") == "item1", "the cell shows its value again", s)
        # right and left move field by field, past the row's last field to the next row and back
        for name, column, row in (("right", "1", "0"), ("right", "0", "1"), ("left", "1", "0")):
            s.action(name)
            table = s.node("Table")["attrs"]
            check((table.get("currentColumn"), table.get("currentRow")) == (column, row),
                  "%s: column %s row %s, got %r" % (name, column, row, table), s)
        s.action("accept")
    s = run("disparr", script)
    check(s.out == "".join("%11d%11d\n" % p for p in [(1, 1), (2, 1), (3, 1), (3, 1), (1, 57), (1, 58), (1, 100)]) +
          "array           0        100\n          4          1\n          4          2\n          4          1\n"
          "focus item1|item2\n", "output", s)
    s.golden("displayarray")


def tree_items(s):
    """The TreeItems under the Table's TreeInfo, depth-first, as (depth, row, hasChildren, expanded, name shown in
    the row or None for an item outside the page)."""
    info = [c for c in s.node("Table")["children"] if c["tag"] == "TreeInfo"]
    check(len(info) == 1, "one TreeInfo under the Table", s)
    out = []

    def walk(n, depth):
        for c in n["children"]:
            check(c["tag"] == "TreeItem", "only TreeItems under TreeInfo", s)
            a = c["attrs"]
            row = int(a.get("row", "-1"))
            name = s.cell("name", row)["attrs"].get("value") if row >= 0 else None
            out.append((depth, row, a.get("hasChildren", "0"), a.get("expanded", "0"), name))
            walk(c, depth + 1)
    walk(info[0], 0)
    return out


def scenario_tree():
    """A tree Table whose nodes load their children the first time they are expanded: expanding Veg runs ON EXPAND
    (1) which inserts its two children after it, and their TreeItems appear under Veg's; expanding Fruit does the
    same above it and Veg moves down; collapsing Fruit runs ON COLLAPSE (2) and its children leave the page (row
    -1) while Veg's follow it up; a second expansion of Fruit finds its children loaded and inserts nothing;
    accept ends it with the program array in tree order."""
    def item(s, name):
        """The TreeItem of the visible row showing that name."""
        info = [c for c in s.node("Table")["children"] if c["tag"] == "TreeInfo"][0]
        stack = list(info["children"])
        while stack:
            c = stack.pop()
            row = int(c["attrs"].get("row", "-1"))
            if row >= 0 and s.cell("name", row)["attrs"].get("value") == name:
                return c
            stack.extend(c["children"])
        check(False, "no visible TreeItem %s" % name, s)

    def toggle(s, name, expanded):
        s.send("ConfigureEvent", idRef=item(s, name)["id"], expanded=expanded)

    def expect(s, size, want):
        got = tree_items(s)
        check(got == want and s.node("Table")["attrs"].get("size") == str(size),
              "tree %r size %s, expected %r size %d" % (got, s.node("Table")["attrs"].get("size"), want, size), s)

    folded = [(0, 0, "1", "0", "Fruit"), (0, 1, "1", "0", "Veg")]
    veg = [(0, 1, "1", "1", "Veg"), (1, 2, "0", "0", "Veg1"), (1, 3, "0", "0", "Veg2")]
    both = [(0, 0, "1", "1", "Fruit"), (1, 1, "0", "0", "Fruit1"), (1, 2, "0", "0", "Fruit2"),
            (0, 3, "1", "1", "Veg"), (1, 4, "0", "0", "Veg1"), (1, 5, "0", "0", "Veg2")]

    def script(s):
        s.wait()
        expect(s, 2, folded)
        toggle(s, "Veg", 1)
        expect(s, 4, folded[:1] + veg)
        toggle(s, "Fruit", 1)
        expect(s, 6, both)
        toggle(s, "Fruit", 0)
        expect(s, 4, [(0, 0, "1", "0", "Fruit"), (1, -1, "0", "0", None), (1, -1, "0", "0", None)] + veg)
        toggle(s, "Fruit", 1)
        expect(s, 6, both)
        s.action("accept")
    s = run("tree", script)
    check(s.out == "          1          2\n          1          1\n          2          1\n          1          1\n"
          "tree           6\nFruit \nFruit1 f\nFruit2 f\nVeg \nVeg1 v\nVeg2 v\n", "output", s)
    s.golden("tree")


# Moves into another row of an INPUT ARRAY over ("r",1), ("r",2), ("r",3), each followed by a value in the
# row's item cell: the rows keep every value the user did not change.
ROW_MOVES = [("click", lambda s, row: s.send("ConfigureEvent", idRef=s.node("Table", tabName="items")["id"],
                                             currentRow=row)),
             ("nextrow", lambda s, row: s.action("nextrow"))]
# (field, value that does not convert, value that does), sent while the focus is in another field.
TYPED = [("fd", "1000", "999.99"), ("fd", "NaN", "-1.5"), ("fdt", "02/30/2024", "02/29/2024"),
         ("fdtm", "2024-02-29 24:00:00", "2024-02-29 23:59:59"), ("fc", "abcdef", "abc"),
         ("fv", "123456", "12345"), ("fi", "2147483648", "-2147483647")]


def dump(rows):
    return "n %11d\n" % len(rows) + "".join("%s|%s\n" % (i, "%11d" % p if p is not None else " " * 11)
                                           for i, p in rows)


def scenario_edits():
    """Every way a value reaches a field or a cell against the statements that edit, checked in the variables
    after ACCEPT: INPUT ARRAY rows entered by a click or by nextrow (the columns not entered keep their row's
    values), a value for the column not current that does not convert (refused at accept, focus moved there),
    the user's delete and insert and the program's deleteElement in between; INPUT BY NAME with a value for a
    field not current, one per type, refused at accept when it does not convert; a DISPLAY ARRAY whose rows
    the program deletes, inserts, appends and clears in its triggers (the row count follows the program array);
    the same inside a DIALOG block."""
    def focus_name(s):
        n = s.focus()
        if n["tag"] != "Table":
            return n["attrs"].get("colName")
        columns = [c for c in n["children"] if c["tag"] == "TableColumn"]
        return columns[int(n["attrs"].get("currentColumn", "0"))]["attrs"].get("colName")

    def error_on(s, name):
        error = s.f.mirror.find("Message", type="error")
        check(error is not None and error["attrs"].get("text"), "an error shown for %s" % name, s)
        check(focus_name(s) == name, "focus moved to %s, got %r" % (name, s.focus()), s)

    def item_cell(s, row):
        s.send("ConfigureEvent", idRef=s.cell("item", row)["id"], value="X%d" % row)

    def script(s):
        s.wait()
        # INPUT ARRAY: a click, then nextrow, into rows 2 and 3
        for _, move in ROW_MOVES:
            for row in (1, 2):
                move(s, row)
                item_cell(s, row)
            s.action("accept")
        # a value for the price column while the focus is in item: refused when it does not convert
        s.action("nextrow")
        s.send("ConfigureEvent", idRef=s.field("price")["id"], value="abc")
        s.action("accept")
        error_on(s, "price")
        s.value("price", "22")
        s.action("accept")
        # the user deletes row 2, then types in the row that moved up, in the item cell and, not current,
        # the price cell
        s.action("nextrow")
        s.action("delete")
        item_cell(s, 1)
        s.send("ConfigureEvent", idRef=s.cell("price", 1)["id"], value="30")
        s.action("accept")
        # the user inserts a row before row 2 and fills its item; a value for a cell of another row is
        # refused and the cell shows its value again
        s.action("nextrow")
        s.action("insert")
        item_cell(s, 1)
        s.send("ConfigureEvent", idRef=s.cell("item", 2)["id"], value="elsewhere")
        check(s.cell("item", 2)["attrs"].get("value") == "r", "the cell of row 3 shows its value again", s)
        s.action("accept")
        # the program deletes row 1, the user moves to the new row 2
        s.action("zap")
        s.action("nextrow")
        item_cell(s, 1)
        s.action("accept")
        # the program appends a row, the user goes there; the program clears the array; the program inserts
        # a row before the current one
        for change, move in (("app", "lastrow"), ("clr", None), ("ins", None)):
            s.action(change)
            if move:
                s.action(move)
            row = int(s.node("Table", tabName="items")["attrs"].get("currentRow"))
            item_cell(s, row)
            s.action("accept")
        # INPUT BY NAME: valid values for every field while the focus stays in fi
        check(s.focus()["attrs"].get("colName") == "fi", "focus in fi first", s)
        for name, text in (("fd", "12.5"), ("fdt", "01/31/2024"), ("fdtm", "2024-01-31 10:11:12"), ("fc", "ab"),
                           ("fv", "v'{"), ("fs", "x\u00e9|y"), ("fi", "7")):
            s.value(name, text)
        s.action("accept")
        for name, bad, good in TYPED:
            if name == "fi":
                s.click("fs")
            s.value(name, bad)
            s.action("accept")
            error_on(s, name)
            s.value(name, good)
            s.action("accept")
        s.action("cancel")
        # DISPLAY ARRAY: the program empties the array, the user moves, then rows come back
        for name in ("zap", "zap", "zap", "nextrow", "lastrow", "show", "app", "ins", "show", "nextrow", "show",
                     "zap", "show", "clr", "show", "nextrow", "accept"):
            s.action(name)
        # DIALOG: a value for a column of the INPUT ARRAY while the focus is in the INPUT is refused, no row
        # shows it; INPUT ARRAY row 2 entered, the DISPLAY ARRAY emptied, a value for qty that does not convert
        check(s.focus()["attrs"].get("colName") == "name", "focus in name first", s)
        s.send("ConfigureEvent", idRef=s.field("price")["id"], value="77")
        check([s.cell("price", r)["attrs"].get("value") for r in range(3)] == ["1", "2", "3"],
              "the rows of the array not being edited as they were", s)
        # a value for qty that does not convert keeps the focus in the INPUT when the user clicks a table
        s.value("qty", "abc")
        s.send("ConfigureEvent", idRef=s.node("Table", tabName="shown")["id"], currentRow=1)
        error_on(s, "qty")
        s.value("qty", "")
        s.send("ConfigureEvent", idRef=s.node("Table", tabName="items")["id"], currentRow=1)
        item_cell(s, 1)
        s.action("nextrow")
        item_cell(s, 2)
        s.send("ConfigureEvent", idRef=s.node("Table", tabName="shown")["id"], currentRow=1)
        for name in ("zap", "zap", "zap", "nextrow", "lastrow"):
            s.action(name)
        s.click("name")
        s.value("name", "Bob")
        s.value("qty", "abc")
        s.action("accept")
        error_on(s, "qty")
        s.value("qty", "5")
        s.action("accept")
    s = run("edits", script, ignored=["value for a cell outside the current row",
                                      "value for a column of an array not being edited"])
    moved = [("r", 1), ("X1", 2), ("X2", 3)]
    want = "".join("ia %11d\n%s" % (k + 1, dump(rows)) for k, rows in enumerate(
        [moved, moved, [("r", 1), ("r", 22), ("r", 3)], [("r", 1), ("X1", 30)],
         [("r", 1), ("X1", None), ("r", 2), ("r", 3)], [("r", 2), ("X1", 3)],
         [("r", 1), ("r", 2), ("r", 3), ("X3", None)], [("X0", None)], [("X0", None), ("r", 1), ("r", 2), ("r", 3)]]))
    check(s.out.startswith(want), "INPUT ARRAY rows:\n%s\nexpected:\n%s" % (s.out, want), s)
    typed = [l for l in s.out.splitlines() if l.startswith("in ")]
    check(len(typed) == 1 + len(TYPED), "one INPUT accepted per valid value: %r" % typed, s)
    for (name, _, good), line in zip(TYPED, typed[1:]):
        check(good in line, "%s=%s delivered: %r" % (name, good, line), s)
    check("\nda           0          0\nn           0\n" in s.out, "the emptied DISPLAY ARRAY", s)
    check(s.out.endswith("dlg Bob|          5|          0\nn           0\n" + dump(moved)),
          "the DIALOG block's variables", s)
    s.golden("edits", exchange=False)

def scenario_editrows():
    """An INPUT ARRAY whose triggers insert or delete rows while the user edits, checked row by row after each
    ACCEPT: an action that moves another record under the current row enters the row again, so that a text
    typed there never lands in that record or in a row the program appended; BEFORE ROW, AFTER ROW and ON
    CHANGE changing the array; a value typed in row 1 and the click on row 2 in one event line; a value for the
    column not current that does not convert refused when the row is left."""
    def cell(s, column, row, text):
        s.send("ConfigureEvent", idRef=s.cell(column, row)["id"], value=text)

    def row(s):
        return int(s.node("Table", tabName="items")["attrs"].get("currentRow"))

    def arm(s, times):
        for _ in range(times):
            s.action("arm")

    def one_line(s, *events):
        s.number += 1
        body = " ".join("{ConfigureEvent 0 {%s} {}}" % "".join('{%s "%s"}' % a for a in attrs.items())
                        for attrs in events)
        s.f.send_line("event _om %d {} {%s}" % (s.number, body))
        s.wait()

    def bad_price(s):
        cell(s, "price", 0, "x")
        s.action("nextrow")
        check(s.f.mirror.find("Message", type="error") is not None and row(s) == 0 and
              s.node("Table", tabName="items")["attrs"].get("currentColumn") == "1", "price refused in row 1", s)
        cell(s, "price", 0, "8")

    r = [("r", 1), ("r", 2), ("r", 3)]
    cases = [
        # the program inserts, then deletes, a row above the row the user types in
        (lambda s: (s.action("nextrow"), cell(s, "item", 1, "A"), s.action("ins")), [("", None)] + r),
        (lambda s: (s.action("nextrow"), cell(s, "item", 1, "A"), s.action("del")), r[1:]),
        # the program deletes the row the user types in and appends one in the same action
        (lambda s: (cell(s, "item", 0, "A"), s.action("rot")), r[1:] + [("", None)]),
        # BEFORE ROW inserts or deletes a row above: the user types in the row shown
        (lambda s: (arm(s, 1), s.action("nextrow"), cell(s, "item", row(s), "B")), [("", None), ("B", 1)] + r[1:]),
        (lambda s: (arm(s, 2), s.action("nextrow"), cell(s, "item", row(s), "B")), [("r", 2), ("B", 3)]),
        # AFTER ROW: the row left keeps its text and moves with the insert
        (lambda s: (arm(s, 3), cell(s, "item", 0, "C"), s.action("nextrow"), cell(s, "price", row(s), "5")),
         [("", None), ("C", 5)] + r[1:]),
        (lambda s: (arm(s, 4), cell(s, "item", 0, "C"), s.action("nextrow"), cell(s, "item", row(s), "D")),
         [("r", 2), ("D", 3)]),
        # ON CHANGE: the changed value stays in its record, the next column is that of the row now current
        (lambda s: (arm(s, 5), s.action("nextrow"), cell(s, "item", 1, "E"), s.key("Tab"), cell(s, "price", row(s), "9")),
         [("", None), ("r", 9), ("E", 2), ("r", 3)]),
        (lambda s: (arm(s, 6), s.action("nextrow"), cell(s, "item", 1, "E"), s.key("Tab"), cell(s, "price", row(s), "9")),
         [("E", 2), ("r", 9)]),
        # a value typed in row 1 and the click on row 2 reported in one line
        (lambda s: one_line(s, {"idRef": s.cell("item", 0)["id"], "value": "F"},
                            {"idRef": s.node("Table", tabName="items")["id"], "currentRow": 1}),
         [("F", 1)] + r[1:]),
        (bad_price, [("r", 8)] + r[1:]),
    ]

    def script(s):
        s.wait()
        for play, _ in cases:
            play(s)
            s.action("accept")
        s.action("cancel")
    s = run("editrows", script)
    want = "".join(dump(rows) for _, rows in cases)
    got = "".join(l + "\n" for l in s.out.splitlines() if l.startswith("n ") or "|" in l)
    check(got == want, "rows:\n%s\nexpected:\n%s" % (got, want), s)
    check("br           2          4\n" in s.out, "the row entered again after the insert", s)


def scenario_editreq():
    """INPUT BY NAME a, b NOT NULL, c REQUIRED, d INCLUDE 1 to 5, values sent for fields the focus is not in:
    the accept, by the user or by ACCEPT INPUT in an action, checks every field and moves the focus to the
    first that fails with its error (NOT NULL, INCLUDE, REQUIRED, conversion); b's ON CHANGE and AFTER FIELD run
    only once the focus has been in b; across a MENU run inside the INPUT those values stay, and a value for b
    while the MENU runs is refused."""
    steps = [
        # (values sent, accept action, field refused or None when the INPUT ends)
        ({}, "accept", "b"),
        ({"c": "4", "d": "9", "b": "3"}, "accept", "d"),
        ({"d": "2"}, "accept", None),
        ({"b": "5", "d": "3"}, "acc", "c"),
        ({"c": "x"}, "acc", "c"),
        ({"c": "6"}, "acc", None),
    ]

    def script(s):
        s.wait()
        for values, accept, refused in steps:
            for name, text in values.items():
                s.value(name, text)
            s.action(accept)
            error = s.f.mirror.find("Message", type="error")
            if refused:
                check(error is not None and s.focus()["attrs"].get("colName") == refused,
                      "%r then %s refused on %s" % (values, accept, refused), s)
            else:
                check(error is None and s.focus()["attrs"].get("colName") == "a", "%r accepted" % values, s)
        # a MENU runs inside the INPUT: the values sent before for fields the focus is not in stay; a value
        # for b while the MENU runs is taken by no dialog, b shows its value again
        for name, text in (("b", "1"), ("c", "2"), ("d", "3")):
            s.value(name, text)
        s.action("menu")
        b = s.field("b")["id"]
        s.send("ConfigureEvent", idRef=b, value="7")
        check('{un %s {{value "1"}}}' % b in s.f.transcript[-1], "b shows its value again", s)
        s.send("ActionEvent", idRef=s.node("MenuAction", name="back")["id"])
        s.action("accept")
        s.action("cancel")
    s = run("editreq", script, ignored=["value for a field no dialog is editing"])
    check(s.out == "oc b\naf b\nin            |          3|          4|          2\n"
          "in            |          5|          6|          3\nin            |          1|          2|          3\n",
          "output", s)


def scenario_prompt():
    """PROMPT FOR an INTEGER: a value that is no number refused at accept with its error, the PROMPT going on;
    a number then accepted."""
    def script(s):
        s.wait()
        field = s.focus()
        s.send("ConfigureEvent", idRef=field["id"], value="abc")
        s.action("accept")
        error = s.f.mirror.find("Message", type="error")
        check(not s.ended and error is not None and error["attrs"].get("text") ==
              "A character value cannot be converted to a number.", "abc refused", s)
        s.send("ConfigureEvent", idRef=field["id"], value="12")
        s.action("accept")
    s = run("promptint", script)
    check(s.out == "n          12 status           0 int_flag           0\n", "output", s)


if __name__ == "__main__":
    fe.run_scenario(globals(), TMP)
