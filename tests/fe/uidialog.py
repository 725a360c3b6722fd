"""A DIALOG block whose triggers call ui.Dialog methods, driven by the scripted
front end: each method's effect is checked in the tree the front end mirrors,
and the whole exchange against golden/dlgmethods.log. Run as: uidialog.py NAME
(environment as for dialogs.py)."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dialogs  # noqa: E402
from dialogs import check, run  # noqa: E402


def column_values(s, name):
    """The value texts of a table column, row by row."""
    col = s.node("TableColumn", colName=name)
    values = [n for n in s.f.mirror.nodes.values() if n["tag"] == "ValueList" and n["parent"] == col["id"]]
    check(len(values) == 1, "one ValueList under %s" % name, s)
    rows = sorted((n for n in s.f.mirror.nodes.values() if n["parent"] == values[0]["id"]), key=lambda n: n["id"])
    return rows


def action_active(s, name):
    for n in s.f.mirror.nodes.values():
        if n["tag"] == "Action" and n["attrs"].get("name") == name:
            return n["attrs"].get("active")
    check(False, "no action %s" % name, s)


def scenario_dlgmethods():
    """BEFORE DIALOG switches multi-row selection on and "go" off; "more" switches "go" on again and inserts a
    row before row 2; "sel" selects rows 1 and 2 and prints them; "paint" gives row 1's name cell its
    attributes; "jump" moves the focus to the note field; "quit" prints the current item and ends."""
    def script(s):
        s.wait()
        table = s.node("Table", tabName="items")
        check(table["attrs"].get("multiRowSelection") == "1", "multi-row selection on", s)
        check(action_active(s, "go") == "0", "go disabled by the program", s)
        s.action("more")
        check(action_active(s, "go") == "1", "go enabled again", s)
        check(s.node("Table", tabName="items")["attrs"].get("size") == "4", "four rows", s)
        ids = [n["attrs"].get("value") for n in column_values(s, "id")]
        check(ids[:4] == ["1", "", "2", "3"], "new row 2, old rows below: %r" % ids, s)
        s.action("go")
        s.action("sel")
        infos = sorted((n for n in s.f.mirror.nodes.values() if n["tag"] == "RowInfo"), key=lambda n: n["id"])
        check([n["attrs"].get("selected") for n in infos[:3]] == ["1", "1", "0"], "rows 1 and 2 selected", s)
        s.action("paint")
        cell = column_values(s, "name")[0]["attrs"]
        check(cell.get("color") == "red" and cell.get("reverse") == "1", "row 1 name red reverse: %r" % cell, s)
        s.action("jump")
        check(s.focus()["attrs"].get("colName") == "note", "focus on note", s)
        s.action("quit")
    s = run("dlgmethods", script)
    check(s.out == "go\n1\ta\n\t\n\nitem note\ndone\n", "output %r" % s.out, s)
    s.golden("dlgmethods")


if __name__ == "__main__":
    dialogs.fe.run_scenario(globals(), dialogs.TMP)
