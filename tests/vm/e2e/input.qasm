# input: INPUT BY NAME of two fields, then an INPUT of NOENTRY fields only,
# in the shape the compiler gives them (builder, loop on the wait, branch on
# rtsAccu; each trigger displays its number).
#   DEFINE name STRING, qty INTEGER, ne1, ne2 STRING
#   OPEN WINDOW w AT 1, 1 WITH FORM "entry"
#   INPUT BY NAME name, qty
#     BEFORE FIELD qty   DISPLAY 1
#     ON ACTION go       DISPLAY 2
#     AFTER INPUT        DISPLAY 3
#   END INPUT
# (an AFTER INPUT block ends the statement: its code goes on to the end, where
# rts_dialog_destroy releases the dialog; calling the wait again would be
# CONTINUE INPUT)
#   DISPLAY "input ", name, "|", qty, "|", int_flag
#   INPUT BY NAME ne1, ne2
#     BEFORE INPUT       DISPLAY 4
#   END INPUT
#   DISPLAY "noentry ", status
module input
  modref "<builtin>"
  const string "w"
  const string "entry"
  const string "name"
  const string "qty"
  const string "go"
  const string "input "
  const string "|"
  const string "ne1"
  const string "ne2"
  const string "noentry "
  type string
  type integer
  type object "ui.Dialog"
  global status 1
  global int_flag 1
  methodref rts_display 1 0 module 0
  methodref rts_window_openwithform 5 0 module 0
  methodref rts_input 6 0 module 0
  methodref rts_dialog_waitOld 1 0 module 0
  methodref rts_dialog_destroy 1 0 module 0
  function main
    local name 0
    local qty 1
    local ne1 0
    local ne2 0
    local id 2
    local id2 2
    code
      .line 5
      pushCon 0
      pushInt 1
      pushInt 1
      pushCon 1
      genList 0
      call0 1
      .line 6
      pushLoc 4
      pushLoc 0
      pushLoc 1
      genList 2
      pushInt 0
      pushCon 2
      pushCon 3
      genList 2
      pushInt 1
      pushCon 3
      pushInt 11
      pushCon 4
      pushInt 8
      genList 5
      genList 0
      call0 2
    wait1:
      pushLoc 4
      call0 3
      jpe 1 t1
      jpe 2 t2
      jpe 3 t3
      jpe -1 end1
      goto wait1
    t1:
      .line 7
      pushInt 1
      genList 1
      call0 0
      goto wait1
    t2:
      .line 8
      pushInt 2
      genList 1
      call0 0
      goto wait1
    t3:
      .line 9
      pushInt 3
      genList 1
      call0 0
    end1:
      pushLoc 4
      call0 4
      .line 11
      pushCon 5
      pushLoc 0
      pushCon 6
      pushLoc 1
      pushCon 6
      pushGlb 1
      genList 6
      call0 0
      .line 12
      pushLoc 5
      pushLoc 2
      pushLoc 3
      genList 2
      pushInt 0
      pushCon 7
      pushCon 8
      genList 2
      pushInt 3
      genList 1
      genList 0
      call0 2
    wait2:
      pushLoc 5
      call0 3
      jpe 1 t4
      jpe -1 end2
      goto wait2
    t4:
      .line 13
      pushInt 4
      genList 1
      call0 0
      goto wait2
    end2:
      pushLoc 5
      call0 4
      .line 15
      pushCon 9
      pushGlb 0
      genList 2
      call0 0
      ret
    end
  end
end
