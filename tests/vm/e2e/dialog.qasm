# dialog: a DIALOG block with an INPUT and a DISPLAY ARRAY sub-dialog, run
# twice, in the shape the compiler gives it: the dialog's own blocks are added
# before the sub-dialogs (an action added while a sub-dialog is being built
# belongs to that sub-dialog), then each sub-dialog with its blocks; a loop on
# rts_dialog_wait branches on rtsAccu; each trigger displays its number.
#   DEFINE d ui.Dialog, name STRING, qty INTEGER, arr DYNAMIC ARRAY OF RECORD item STRING, price INTEGER END RECORD
#   DEFER INTERRUPT
#   FOR i = 1 TO 5  LET arr[i].item = "item", i  LET arr[i].price = i * 10  END FOR
#   OPEN WINDOW w AT 1, 1 WITH FORM "both"
#   FOR k = 1 TO 2
#     DIALOG
#       BEFORE DIALOG           DISPLAY 1
#       ON ACTION go            DISPLAY 2
#       ON ACTION cancel        DISPLAY 3  EXIT DIALOG
#       INPUT BY NAME name, qty
#         BEFORE FIELD qty      DISPLAY 4
#       END INPUT
#       DISPLAY ARRAY arr TO items.*
#         BEFORE ROW            DISPLAY 5, arr_curr()
#       END DISPLAY
#     END DIALOG
#     DISPLAY "dialog ", name, "|", qty, "|", int_flag
#   END FOR
module dialog
  modref "<builtin>"
  const string "w"
  const string "both"
  const string "name"
  const string "qty"
  const string "items"
  const string "item"
  const string "BEFORE_FIELD"
  const string "BEFORE_ROW"
  const string ""
  const string "BEFORE_DIALOG"
  const string "go"
  const string "cancel"
  const string "dialog "
  const string "|"
  type string
  type integer
  type record 0 item 1 price
  type array 0 2
  type object "ui.Dialog"
  global int_flag 1
  methodref rts_display 1 0 module 0
  methodref rts_window_openwithform 5 0 module 0
  methodref rts_dialog_create 0 1 module 0
  methodref rts_dialog_addInput 3 0 module 0
  methodref rts_dialog_addDisplayArray 3 0 module 0
  methodref rts_dialog_addTrigger 3 0 module 0
  methodref rts_dialog_addAction 2 0 module 0
  methodref rts_dialog_wait 1 0 module 0
  methodref rts_dialog_close 1 0 module 0
  methodref rts_forInit 4 0 module 0
  methodref arr_curr 0 1 module 0
  methodref rts_Concat 2 1 module 0
  methodref rts_deferInterrupt 0 0 module 0
  function main
    local d 4
    local name 0
    local qty 1
    local arr 3
    local i 1
    local k 1
    code
      .line 4
      call0 12
      .line 5
      pushLoc 4
      pushInt 1
      pushInt 1
      pushInt 5
      call0 9
      jpc filled
    fill:
      pushLoc 3
      pushLoc 4
      arrSub
      member 0
      pushCon 5
      pushLoc 4
      call1 11
      assF
      pushLoc 3
      pushLoc 4
      arrSub
      member 1
      pushLoc 4
      pushInt 10
      oper Op2Mu
      assF
      pushLoc 4
      pushInt 1
      pushInt 5
      oper OpForStep
      jnc fill
    filled:
      .line 6
      pushCon 0
      pushInt 1
      pushInt 1
      pushCon 1
      genList 0
      call0 1
      .line 7
      pushLoc 5
      pushInt 1
      pushInt 1
      pushInt 2
      call0 9
      jpc done
    again:
      .line 8
      pushLoc 0
      call1 2
      assF
      .line 11
      pushLoc 0
      pushCon 9
      pushCon 8
      call0 5
      .line 12
      pushLoc 0
      pushCon 10
      call0 6
      .line 13
      pushLoc 0
      pushCon 11
      call0 6
      .line 14
      pushLoc 0
      pushLoc 1
      pushLoc 2
      genList 2
      pushCon 2
      pushCon 3
      genList 2
      call0 3
      .line 15
      pushLoc 0
      pushCon 6
      pushCon 3
      call0 5
      .line 17
      pushLoc 0
      pushCon 4
      pushLoc 3
      call0 4
      .line 18
      pushLoc 0
      pushCon 7
      pushCon 8
      call0 5
    wait:
      pushLoc 0
      call0 7
      jpe 1 t1
      jpe 2 t2
      jpe 3 t3
      jpe 4 t4
      jpe 5 t5
      jpe -1 end
      goto wait
    t1:
      .line 11
      pushInt 1
      genList 1
      call0 0
      goto wait
    t2:
      .line 12
      pushInt 2
      genList 1
      call0 0
      goto wait
    t4:
      .line 15
      pushInt 4
      genList 1
      call0 0
      goto wait
    t5:
      .line 18
      pushInt 5
      call1 10
      genList 2
      call0 0
      goto wait
    t3:
      .line 13
      pushInt 3
      genList 1
      call0 0
    end:
      pushLoc 0
      call0 8
      .line 21
      pushCon 12
      pushLoc 1
      pushCon 13
      pushLoc 2
      pushCon 13
      pushGlb 0
      genList 6
      call0 0
      pushLoc 5
      pushInt 1
      pushInt 2
      oper OpForStep
      jnc again
    done:
      ret
    end
  end
end
