# parallel: two windows with a started dialog each, served by qbx_eventLoop
# (run against the scripted front end).
#   DEFINE q1, c1, q2, c2 INTEGER
#   MAIN
#     OPEN WINDOW w1 AT 1, 1 WITH FORM "two"
#     START DIALOG first
#     OPEN WINDOW w2 AT 1, 40 WITH FORM "two"
#     START DIALOG second
#     WHILE qbx_eventLoop() END WHILE
#     DISPLAY "no dialog left"
#   END MAIN
#   DIALOG first()            -- second() likewise, on q2 and c2
#     INPUT BY NAME q1, c1
#     ON ACTION go   DISPLAY "first go"
#     ON ACTION stop DISPLAY "first stop"  TERMINATE DIALOG
#   END DIALOG
module parallel
  modref "<builtin>"
  modref "ui.Dialog"
  const string "w1"
  const string "w2"
  const string "two"
  const string "qty"
  const string "code"
  const string "go"
  const string "stop"
  const string "first go"
  const string "first stop"
  const string "second go"
  const string "second stop"
  const string "no dialog left"
  type integer
  type object "ui.Dialog"
  modvar q1 0
  modvar c1 0
  modvar q2 0
  modvar c2 0
  methodref rts_display 1 0 module 0
  methodref rts_window_openwithform 5 0 module 0
  methodref rts_startDialog 0 0 module 0
  methodref rts_terminateDialog 0 0 module 0
  methodref qbx_eventLoop 0 1 module 0
  methodref rts_dialog_addInput 3 0 module 0
  methodref rts_dialog_addAction 2 0 module 0
  methodref rts_dialog_close 1 0 module 0
  methodref getCurrent 0 1 module 1
  methodref first 0 0
  methodref second 0 0
  function main
    code
      .line 5
      pushCon 0
      pushInt 1
      pushInt 1
      pushCon 2
      genList 0
      call0 1
      .line 6
      call0 2
      call0 9
      .line 7
      pushCon 1
      pushInt 1
      pushInt 40
      pushCon 2
      genList 0
      call0 1
      .line 8
      call0 2
      call0 10
    loop:
      .line 9
      call1 4
      jpz done
      goto loop
    done:
      .line 10
      pushCon 11
      genList 1
      call0 0
      ret
    end
  end
  function first dialog
    local d 1
    code
      jpe -2 setup
      jpe 1 go
      jpe 2 stop
      ret
    setup:
      .line 13
      pushLoc 0
      call1 8
      assF
      pushLoc 0
      pushMod 0
      pushMod 1
      genList 2
      pushCon 3
      pushCon 4
      genList 2
      call0 5
      .line 14
      pushLoc 0
      pushCon 5
      call0 6
      .line 15
      pushLoc 0
      pushCon 6
      call0 6
      ret
    go:
      .line 14
      pushCon 7
      genList 1
      call0 0
      ret
    stop:
      .line 15
      pushCon 8
      genList 1
      call0 0
      call0 3
      call1 8
      call0 7
      ret
    end
  end
  function second dialog
    local d 1
    code
      jpe -2 setup
      jpe 1 go
      jpe 2 stop
      ret
    setup:
      .line 13
      pushLoc 0
      call1 8
      assF
      pushLoc 0
      pushMod 2
      pushMod 3
      genList 2
      pushCon 3
      pushCon 4
      genList 2
      call0 5
      .line 14
      pushLoc 0
      pushCon 5
      call0 6
      .line 15
      pushLoc 0
      pushCon 6
      call0 6
      ret
    go:
      .line 14
      pushCon 9
      genList 1
      call0 0
      ret
    stop:
      .line 15
      pushCon 10
      genList 1
      call0 0
      call0 3
      call1 8
      call0 7
      ret
    end
  end
end
