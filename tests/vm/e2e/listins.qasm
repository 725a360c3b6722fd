# listins: a DIALOG block over a display array whose ON INSERT code refuses the
# new row by setting INT_FLAG; CANCEL INSERT and CANCEL DELETE outside an insert
# or a delete change nothing. The events come from the line-mode front end.
#   DEFINE d ui.Dialog, arr DYNAMIC ARRAY OF RECORD item STRING, price INTEGER END RECORD
#   WHENEVER ERROR CONTINUE
#   CALL ui_line_start()
#   OPEN WINDOW w AT 1, 1 WITH FORM "table"
#   LET d = rts_dialog_create()
#   CALL rts_dialog_addDisplayArray(d, "items", arr)
#   CALL rts_dialog_addTrigger(d, "ON_INSERT", "")        -- trigger 1
#   LET int_flag = 0
#   loop: CALL rts_dialog_wait(d)
#     IF status THEN GOTO done END IF   -- the events ran out
#     IF rtsAccu = 1 THEN               -- ON INSERT
#       DISPLAY "insert ", arr.getLength(), " ", arr_curr(), " ", int_flag
#       LET int_flag = 1
#     END IF
#     GOTO loop
#   done:
#   DISPLAY "after ", arr.getLength(), " ", int_flag
#   CALL rts_dialog_cancelInsert(d)
#   CALL rts_dialog_cancelDelete(d)
#   DISPLAY "cancelled ", arr.getLength()
#   CALL rts_dialog_close(d)
module listins
  modref "<builtin>"
  modref "base.Array"
  const string "w"
  const string "table"
  const string "items"
  const string "ON_INSERT"
  const string ""
  const string "insert "
  const string " "
  const string "after "
  const string "cancelled "
  type string
  type integer
  type record 0 item 1 price
  type array 0 2
  type object "ui.Dialog"
  global status 1
  global int_flag 1
  methodref rts_display 1 0 module 0
  methodref ui_line_start 0 0
  methodref rts_window_openwithform 5 0 module 0
  methodref rts_dialog_create 0 1 module 0
  methodref rts_dialog_addDisplayArray 3 0 module 0
  methodref rts_dialog_addTrigger 3 0 module 0
  methodref rts_dialog_wait 1 0 module 0
  methodref getLength 1 1 module 1
  methodref arr_curr 0 1 module 0
  methodref rts_dialog_cancelInsert 1 0 module 0
  methodref rts_dialog_cancelDelete 1 0 module 0
  methodref rts_dialog_close 1 0 module 0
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
      pushGlb 1
      pushInt 0
      assF
    loop:
      .line 8
      pushLoc 0
      call0 6
      pushGlb 0
      jnz done
      jpe 1 oninsert
      goto loop
    oninsert:
      .line 11
      pushCon 5
      pushLoc 1
      call1 7
      pushCon 6
      call1 8
      pushCon 6
      pushGlb 1
      genList 6
      call0 0
      .line 12
      pushGlb 1
      pushInt 1
      assF
      goto loop
    done:
      .line 17
      pushCon 7
      pushLoc 1
      call1 7
      pushCon 6
      pushGlb 1
      genList 4
      call0 0
      .line 18
      pushLoc 0
      call0 9
      pushLoc 0
      call0 10
      .line 19
      pushCon 8
      pushLoc 1
      call1 7
      genList 2
      call0 0
      .line 20
      pushLoc 0
      call0 11
      ret
    end
    catch start 2 0 0
  end
end
