# menu: a MENU statement as compiled code: the builder, a loop on the wait
# built-in, a branch on rtsAccu per clause; each clause DISPLAYs its number.
#   DEFINE m ui.Dialog
#   WHENEVER ERROR CONTINUE
#   MENU "Main"
#     BEFORE MENU              DISPLAY 1
#     COMMAND "Add" "Add a row" DISPLAY 2
#     COMMAND "Alter"          DISPLAY 3
#     ON ACTION go             DISPLAY 4
#     ON KEY (F5, CONTROL-X)   DISPLAY 5
#     COMMAND "hide"           DISPLAY 6  HIDE OPTION "Alter", "nosuch"  DISPLAY "status ", status
#     COMMAND "next"           DISPLAY 7  NEXT OPTION "Alter"  DISPLAY "status ", status
#                              SHOW OPTION "Alter"  NEXT OPTION "Alter"  DISPLAY "status ", status
#     COMMAND "exit"           DISPLAY 8  EXIT MENU
#   END MENU
#   DISPLAY "end"
module menu
  modref "<builtin>"
  const string "Main"
  const string "Add"
  const string "Add a row"
  const string ""
  const string "Alter"
  const string "go"
  const string "F5 CONTROL-X"
  const string "hide"
  const string "nosuch"
  const string "next"
  const string "exit"
  const string "end"
  const string "status "
  type integer
  type object "ui.Dialog"
  global status 0
  methodref rts_display 1 0 module 0
  methodref rts_menu 3 0 module 0
  methodref rts_dialog_waitOld 1 0 module 0
  methodref rts_dialog_destroy 1 0 module 0
  methodref rts_menuHideOption 2 0 module 0
  methodref rts_menuShowOption 2 0 module 0
  methodref rts_menuNextOption 2 0 module 0
  function main
    local m 1
    code
    start:
      .line 3
      pushLoc 0
      pushCon 0
      pushInt 0
      pushInt 2
      pushCon 1
      pushCon 2
      pushInt 0
      pushInt 2
      pushCon 4
      pushCon 3
      pushInt 0
      pushInt 11
      pushCon 5
      pushInt 1
      pushCon 6
      pushInt 2
      pushCon 7
      pushCon 3
      pushInt 0
      pushInt 2
      pushCon 9
      pushCon 3
      pushInt 0
      pushInt 2
      pushCon 10
      pushCon 3
      pushInt 0
      genList 25
      call0 1
    wait:
      .line 4
      pushLoc 0
      call0 2
      jpe -1 done
      jpe 1 t1
      jpe 2 t2
      jpe 3 t3
      jpe 4 t4
      jpe 5 t5
      jpe 6 t6
      jpe 7 t7
      jpe 8 t8
      goto wait
    t1:
      .line 5
      pushInt 1
      genList 1
      call0 0
      goto wait
    t2:
      .line 6
      pushInt 2
      genList 1
      call0 0
      goto wait
    t3:
      .line 7
      pushInt 3
      genList 1
      call0 0
      goto wait
    t4:
      .line 8
      pushInt 4
      genList 1
      call0 0
      goto wait
    t5:
      .line 9
      pushInt 5
      genList 1
      call0 0
      goto wait
    t6:
      .line 10
      pushInt 6
      genList 1
      call0 0
      pushLoc 0
      pushCon 4
      pushCon 8
      genList 2
      call0 4
      pushCon 12
      pushGlb 0
      genList 2
      call0 0
      goto wait
    t7:
      .line 11
      pushInt 7
      genList 1
      call0 0
      pushLoc 0
      pushCon 4
      call0 6
      pushCon 12
      pushGlb 0
      genList 2
      call0 0
      .line 12
      pushLoc 0
      pushCon 4
      genList 1
      call0 5
      pushLoc 0
      pushCon 4
      call0 6
      pushCon 12
      pushGlb 0
      genList 2
      call0 0
      goto wait
    t8:
      .line 13
      pushInt 8
      genList 1
      call0 0
      pushLoc 0
      call0 3
    done:
      .line 15
      pushCon 11
      genList 1
      call0 0
      ret
    end
    catch start 2 0 0
  end
end
