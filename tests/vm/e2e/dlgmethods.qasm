# dlgmethods: a DIALOG block whose triggers change the dialog through
# ui.Dialog methods, each effect visible in the tree the front end mirrors.
#   DEFINE arr DYNAMIC ARRAY OF RECORD id INTEGER, name STRING END RECORD,
#          note STRING, attrs DYNAMIC ARRAY OF RECORD id STRING, name STRING END RECORD
#   LET arr[1].* = 1, "a"  LET arr[2].* = 2, "b"  LET arr[3].* = 3, "c"
#   LET attrs[1].name = "red reverse"
#   OPEN WINDOW w AT 1, 1 WITH FORM "dlgmeth"
# (the block's own triggers and actions are added before its sub-dialogs, so
# they belong to the dialog rather than to a sub-dialog)
#   DIALOG
#     DISPLAY ARRAY arr TO items END DISPLAY
#     INPUT BY NAME note END INPUT
#     BEFORE DIALOG  CALL DIALOG.setSelectionMode("items", 1)
#                    CALL DIALOG.setActionActive("go", FALSE)
#     ON ACTION go     DISPLAY "go"
#     ON ACTION more   CALL DIALOG.setActionActive("go", TRUE)  CALL DIALOG.insertRow("items", 2)
#     ON ACTION sel    CALL DIALOG.setSelectionRange("items", 1, 2, 1)
#                      DISPLAY DIALOG.selectionToString("items")
#     ON ACTION paint  CALL DIALOG.setCellAttributes(attrs)
#     ON ACTION jump   CALL DIALOG.nextField("note")
#     ON ACTION quit   DISPLAY "item ", DIALOG.getCurrentItem()  EXIT DIALOG
#   END DIALOG
#   DISPLAY "done"
module dlgmethods
  modref "<builtin>"
  modref "ui.Dialog"
  const string "w"
  const string "dlgmeth"
  const string "items"
  const string "note"
  const string "BEFORE_DIALOG"
  const string ""
  const string "go"
  const string "more"
  const string "sel"
  const string "paint"
  const string "jump"
  const string "quit"
  const string "a"
  const string "b"
  const string "c"
  const string "red reverse"
  const string "done"
  const string "item "
  type integer
  type string
  type record 0 id 1 name
  type array 0 2
  type object "ui.Dialog"
  type record 1 id 1 name
  type array 0 5
  global status 0
  methodref rts_display 1 0 module 0
  methodref rts_window_openwithform 5 0 module 0
  methodref rts_dialog_create 0 1 module 0
  methodref rts_dialog_addDisplayArray 3 0 module 0
  methodref rts_dialog_addInput 3 0 module 0
  methodref rts_dialog_addTrigger 3 0 module 0
  methodref rts_dialog_addAction 2 0 module 0
  methodref rts_dialog_wait 1 0 module 0
  methodref rts_dialog_close 1 0 module 0
  methodref setSelectionMode 3 0 module 1
  methodref setActionActive 3 0 module 1
  methodref insertRow 3 0 module 1
  methodref setSelectionRange 5 0 module 1
  methodref selectionToString 2 1 module 1
  methodref setCellAttributes 2 0 module 1
  methodref nextField 2 0 module 1
  methodref getCurrentItem 1 1 module 1
  function main
    local arr 3
    local note 1
    local d 4
    local attrs 6
    code
      .line 2
      pushLoc 0
      pushInt 1
      arrSub
      member 0
      pushInt 1
      assF
      pushLoc 0
      pushInt 1
      arrSub
      member 1
      pushCon 12
      assF
      pushLoc 0
      pushInt 2
      arrSub
      member 0
      pushInt 2
      assF
      pushLoc 0
      pushInt 2
      arrSub
      member 1
      pushCon 13
      assF
      pushLoc 0
      pushInt 3
      arrSub
      member 0
      pushInt 3
      assF
      pushLoc 0
      pushInt 3
      arrSub
      member 1
      pushCon 14
      assF
      .line 3
      pushLoc 3
      pushInt 1
      arrSub
      member 1
      pushCon 15
      assF
      .line 4
      pushCon 0
      pushInt 1
      pushInt 1
      pushCon 1
      genList 0
      call0 1
      .line 5
      pushLoc 2
      call1 2
      assF
      .line 6
      pushLoc 2
      pushCon 4
      pushCon 5
      call0 5
      pushLoc 2
      pushCon 6
      call0 6
      pushLoc 2
      pushCon 7
      call0 6
      pushLoc 2
      pushCon 8
      call0 6
      pushLoc 2
      pushCon 9
      call0 6
      pushLoc 2
      pushCon 10
      call0 6
      pushLoc 2
      pushCon 11
      call0 6
      .line 7
      pushLoc 2
      pushCon 2
      pushLoc 0
      call0 3
      .line 8
      pushLoc 2
      pushLoc 1
      genList 1
      pushCon 3
      genList 1
      call0 4
    wait:
      pushLoc 2
      call0 7
      jpe 1 t1
      jpe 2 t2
      jpe 3 t3
      jpe 4 t4
      jpe 5 t5
      jpe 6 t6
      jpe 7 t7
      jpe -1 end
      goto wait
    t1:
      .line 9
      pushLoc 2
      pushCon 2
      pushInt 1
      call0 9
      .line 10
      pushLoc 2
      pushCon 6
      pushInt 0
      call0 10
      goto wait
    t2:
      .line 11
      pushCon 6
      genList 1
      call0 0
      goto wait
    t3:
      .line 12
      pushLoc 2
      pushCon 6
      pushInt 1
      call0 10
      pushLoc 2
      pushCon 2
      pushInt 2
      call0 11
      goto wait
    t4:
      .line 13
      pushLoc 2
      pushCon 2
      pushInt 1
      pushInt 2
      pushInt 1
      call0 12
      .line 14
      pushLoc 2
      pushCon 2
      call1 13
      genList 1
      call0 0
      goto wait
    t5:
      .line 15
      pushLoc 2
      pushLoc 3
      call0 14
      goto wait
    t6:
      .line 16
      pushLoc 2
      pushCon 3
      call0 15
      goto wait
    t7:
      .line 17
      pushCon 17
      pushLoc 2
      call1 16
      genList 2
      call0 0
    end:
      pushLoc 2
      call0 8
      .line 19
      pushCon 16
      genList 1
      call0 0
      ret
    end
  end
end
