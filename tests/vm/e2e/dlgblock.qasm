# dlgblock: a DIALOG block built step by step against a line-mode front end
# (extension uilineext) and closed before its first wait.
#   DEFINE d ui.Dialog, arr DYNAMIC ARRAY OF RECORD item STRING, price INTEGER END RECORD
#   WHENEVER ERROR CONTINUE
#   CALL ui_line_start()
#   OPEN WINDOW w AT 1, 1 WITH FORM "table"
#   LET d = rts_dialog_create()
#   CALL rts_dialog_addDisplayArray(d, "items", arr)
#   CALL rts_dialog_addTrigger(d, "BEFORE_ROW", "")
#   CALL rts_dialog_addAction(d, "cancel")
#   CALL rts_dialog_addOnIdle(d, 10)  CALL rts_dialog_addOnTimer(d, 0)
#   CALL rts_dialog_setAttribute(d, "INSERT ROW", "0")
#   DISPLAY status
#   CALL rts_dialog_setFieldOrder(d, "CONSTRAINED")  CALL d.setDialogAttribute("UNBUFFERED", "1")
#   DISPLAY d.isSortReverse("items"), "|", d.getSortKey("items"), "|",
#           d.arrayToVisualIndex("items", 2), "|", d.visualToArrayIndex("nope", 5), "|", status
#   CALL ui.Interface.refresh()
#   CALL rts_dialog_close(d)
#   CALL rts_dialog_addAction(d, "x")
#   DISPLAY status
module dlgblock
  modref "<builtin>"
  modref "ui.Dialog"
  modref "ui.Interface"
  const string "w"
  const string "table"
  const string "items"
  const string "BEFORE_ROW"
  const string ""
  const string "cancel"
  const string "INSERT ROW"
  const string "0"
  const string "CONSTRAINED"
  const string "UNBUFFERED"
  const string "1"
  const string "|"
  const string "nope"
  const string "x"
  type string
  type integer
  type record 0 item 1 price
  type array 0 2
  type object "ui.Dialog"
  global status 1
  methodref rts_display 1 0 module 0
  methodref ui_line_start 0 0
  methodref rts_window_openwithform 5 0 module 0
  methodref rts_dialog_create 0 1 module 0
  methodref rts_dialog_addDisplayArray 3 0 module 0
  methodref rts_dialog_addTrigger 3 0 module 0
  methodref rts_dialog_addAction 2 0 module 0
  methodref rts_dialog_addOnIdle 2 0 module 0
  methodref rts_dialog_addOnTimer 2 0 module 0
  methodref rts_dialog_setAttribute 3 0 module 0
  methodref rts_dialog_setFieldOrder 2 0 module 0
  methodref setDialogAttribute 3 0 module 1
  methodref isSortReverse 2 1 module 1
  methodref getSortKey 2 1 module 1
  methodref arrayToVisualIndex 3 1 module 1
  methodref visualToArrayIndex 3 1 module 1
  methodref rts_dialog_close 1 0 module 0
  methodref refresh 0 0 module 2
  function main
    local d 4
    local arr 3
    code
    start:
      .line 2
      call0 1
      .line 3
      pushCon 0
      pushInt 1
      pushInt 1
      pushCon 1
      genList 0
      call0 2
      .line 4
      pushLoc 0
      call1 3
      assF
      .line 5
      pushLoc 0
      pushCon 2
      pushLoc 1
      call0 4
      .line 6
      pushLoc 0
      pushCon 3
      pushCon 4
      call0 5
      .line 7
      pushLoc 0
      pushCon 5
      call0 6
      .line 8
      pushLoc 0
      pushInt 10
      call0 7
      pushLoc 0
      pushInt 0
      call0 8
      .line 9
      pushLoc 0
      pushCon 6
      pushCon 7
      call0 9
      .line 10
      pushGlb 0
      genList 1
      call0 0
      .line 11
      pushLoc 0
      pushCon 8
      call0 10
      pushLoc 0
      pushCon 9
      pushCon 10
      call0 11
      .line 12
      pushLoc 0
      pushCon 2
      call1 12
      pushCon 11
      pushLoc 0
      pushCon 2
      call1 13
      pushCon 11
      pushLoc 0
      pushCon 2
      pushInt 2
      call1 14
      pushCon 11
      pushLoc 0
      pushCon 12
      pushInt 5
      call1 15
      pushCon 11
      pushGlb 0
      genList 9
      call0 0
      .line 15
      call0 17
      .line 16
      pushLoc 0
      call0 16
      .line 17
      pushLoc 0
      pushCon 13
      call0 6
      .line 18
      pushGlb 0
      genList 1
      call0 0
      ret
    end
    catch start 2 0 0
  end
end
