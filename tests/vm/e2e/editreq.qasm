# editreq: INPUT BY NAME over fields that are NOT NULL, REQUIRED and INCLUDE
# 1 to 5, for the scripted front end; the triggers of b are traced.
#   DEFINE a, b, c, d INTEGER
#   OPEN WINDOW w AT 1, 1 WITH FORM "editreq"
#   WHILE TRUE
#     INPUT BY NAME a, b, c, d
#       ON CHANGE b     DISPLAY "oc b"
#       AFTER FIELD b   DISPLAY "af b"
#       ON ACTION acc   ACCEPT INPUT
#       ON ACTION menu  MENU "Sub" COMMAND "back" EXIT MENU END MENU
#     END INPUT
#     IF int_flag THEN EXIT WHILE END IF
#     DISPLAY "in ", a, "|", b, "|", c, "|", d
#   END WHILE
module editreq
  modref "<builtin>"
  modref "ui.Dialog"
  const string "w"
  const string "editreq"
  const string "a"
  const string "b"
  const string "c"
  const string "d"
  const string "acc"
  const string "oc b"
  const string "af b"
  const string "in "
  const string "|"
  const string "menu"
  const string "Sub"
  const string "back"
  const string ""
  type string
  type integer
  type object "ui.Dialog"
  global int_flag 1
  methodref rts_display 1 0 module 0
  methodref rts_window_openwithform 5 0 module 0
  methodref rts_input 6 0 module 0
  methodref rts_dialog_waitOld 1 0 module 0
  methodref rts_dialog_destroy 1 0 module 0
  methodref accept 1 0 module 1
  methodref rts_menu 3 0 module 0
  function main
    local id 2
    local a 1
    local b 1
    local c 1
    local d 1
    local m 2
    code
      .line 3
      pushCon 0
      pushInt 1
      pushInt 1
      pushCon 1
      genList 0
      call0 1
    again:
      .line 5
      pushLoc 0
      pushLoc 1
      pushLoc 2
      pushLoc 3
      pushLoc 4
      genList 4
      pushInt 0
      pushCon 2
      pushCon 3
      pushCon 4
      pushCon 5
      genList 4
      pushInt 14
      pushCon 3
      pushInt 6
      pushCon 3
      pushInt 11
      pushCon 6
      pushInt 11
      pushCon 11
      genList 8
      genList 0
      call0 2
    await:
      pushLoc 0
      call0 3
      jpe 1 ocb
      jpe 2 afb
      jpe 3 acc
      jpe 4 menu
      jpe -1 aend
      goto await
    ocb:
      .line 6
      pushCon 7
      genList 1
      call0 0
      goto await
    afb:
      .line 7
      pushCon 8
      genList 1
      call0 0
      goto await
    acc:
      .line 8
      pushLoc 0
      call0 5
      goto await
    menu:
      .line 9
      pushLoc 5
      pushCon 12
      pushInt 2
      pushCon 13
      pushCon 14
      pushInt 0
      genList 4
      call0 6
    mwait:
      pushLoc 5
      call0 3
      jpe 1 mback
      jpe -1 await
      goto mwait
    mback:
      pushLoc 5
      call0 4
      goto await
    aend:
      pushLoc 0
      call0 4
      .line 10
      pushGlb 0
      jnz done
      .line 11
      pushCon 9
      pushLoc 1
      pushCon 10
      pushLoc 2
      pushCon 10
      pushLoc 3
      pushCon 10
      pushLoc 4
      genList 8
      call0 0
      goto again
    done:
      ret
    end
  end
end
