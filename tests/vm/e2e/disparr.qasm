# disparr: DISPLAY ARRAY of 100 rows with BEFORE ROW, ON ACTION print and
# ON KEY (F5), then the same array with FOCUSONFIELD, in the shape the
# compiler gives them (builder, loop on the wait, branch on rtsAccu; each
# trigger displays its number).
#   DEFINE arr DYNAMIC ARRAY OF RECORD item STRING, price INTEGER END RECORD, i INTEGER
#   FOR i = 1 TO 100  LET arr[i].item = "item", i USING "<<<"  LET arr[i].price = i * 10  END FOR
#   OPEN WINDOW w AT 1, 1 WITH FORM "list"
#   DISPLAY ARRAY arr TO items.*
#     BEFORE ROW        DISPLAY 1, arr_curr()
#     ON ACTION print   DISPLAY 2, arr_curr()
#     ON KEY (F5)       DISPLAY 3, arr_curr()
#   END DISPLAY
#   DISPLAY "array ", int_flag, arr_curr()
#   DISPLAY ARRAY arr TO items.* ATTRIBUTES(FOCUSONFIELD)
#     BEFORE ROW        DISPLAY 4, arr_curr()
#   END DISPLAY
#   DISPLAY "focus ", arr[1].item, "|", arr[2].item
module disparr
  modref "<builtin>"
  const string "w"
  const string "list"
  const string "items"
  const string "item"
  const string "print"
  const string "F5"
  const string "array "
  const string "focus "
  const string "|"
  type string
  type integer
  type record 0 item 1 price
  type array 0 2
  type object "ui.Dialog"
  global int_flag 1
  methodref rts_display 1 0 module 0
  methodref rts_window_openwithform 5 0 module 0
  methodref rts_displayArray 5 0 module 0
  methodref rts_dialog_waitOld 1 0 module 0
  methodref rts_dialog_destroy 1 0 module 0
  methodref rts_forInit 4 0 module 0
  methodref arr_curr 0 1 module 0
  methodref rts_Concat 2 1 module 0
  function main
    local arr 3
    local i 1
    local id 4
    local id2 4
    code
      .line 6
      pushLoc 1
      pushInt 1
      pushInt 1
      pushInt 100
      call0 5
      jpc filled
    fill:
      pushLoc 0
      pushLoc 1
      arrSub
      member 0
      pushCon 3
      pushLoc 1
      call1 7
      assF
      pushLoc 0
      pushLoc 1
      arrSub
      member 1
      pushLoc 1
      pushInt 10
      oper Op2Mu
      assF
      pushLoc 1
      pushInt 1
      pushInt 100
      oper OpForStep
      jnc fill
    filled:
      .line 7
      pushCon 0
      pushInt 1
      pushInt 1
      pushCon 1
      genList 0
      call0 1
      .line 8
      pushLoc 2
      pushLoc 0
      pushCon 2
      pushInt 4
      pushInt 11
      pushCon 4
      pushInt 0
      pushCon 5
      genList 5
      genList 0
      call0 2
    wait1:
      pushLoc 2
      call0 3
      jpe 1 t1
      jpe 2 t2
      jpe 3 t3
      jpe -1 end1
      goto wait1
    t1:
      .line 9
      pushInt 1
      call1 6
      genList 2
      call0 0
      goto wait1
    t2:
      .line 10
      pushInt 2
      call1 6
      genList 2
      call0 0
      goto wait1
    t3:
      .line 11
      pushInt 3
      call1 6
      genList 2
      call0 0
      goto wait1
    end1:
      pushLoc 2
      call0 4
      .line 13
      pushCon 6
      pushGlb 0
      call1 6
      genList 3
      call0 0
      .line 14
      pushLoc 3
      pushLoc 0
      pushCon 2
      pushInt 4
      genList 1
      pushInt 38
      pushInt 1
      genList 2
      call0 2
    wait2:
      pushLoc 3
      call0 3
      jpe 1 t4
      jpe -1 end2
      goto wait2
    t4:
      .line 15
      pushInt 4
      call1 6
      genList 2
      call0 0
      goto wait2
    end2:
      pushLoc 3
      call0 4
      .line 17
      pushCon 7
      pushLoc 0
      pushInt 1
      arrSub
      member 0
      pushCon 8
      pushLoc 0
      pushInt 2
      arrSub
      member 0
      genList 4
      call0 0
      ret
    end
  end
end
