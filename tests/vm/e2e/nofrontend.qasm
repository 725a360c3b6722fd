# nofrontend: interactive statements when the front end cannot be reached
# (the program runs with QBXSERVER naming a socket nobody listens on), in the
# shape the compiler gives them: the error of the statement is an ordinary one.
#   DEFINE name, q STRING, arr DYNAMIC ARRAY OF RECORD item STRING END RECORD, d ui.Dialog
#   WHENEVER ERROR CONTINUE
#   INPUT BY NAME name  END INPUT                 DISPLAY "input ", status
#   CONSTRUCT BY NAME q ON name  END CONSTRUCT    DISPLAY "construct ", status
#   DISPLAY ARRAY arr TO items.*  END DISPLAY     DISPLAY "display array ", status
#   TRY
#     DIALOG ... END DIALOG   (LET d = ui.Dialog create)
#     DISPLAY "not reached"
#   CATCH
#     DISPLAY "dialog caught ", status
#   END TRY
#   TRY
#     INPUT BY NAME name  END INPUT
#     DISPLAY "not reached"
#   CATCH
#     DISPLAY "input caught ", status
#   END TRY
#   DISPLAY "done"
module nofrontend
  modref "<builtin>"
  const string "name"
  const string "items"
  const string "input "
  const string "construct "
  const string "display array "
  const string "dialog caught "
  const string "input caught "
  const string "not reached"
  const string "done"
  type string
  type integer
  type record 0 item
  type array 0 2
  type object "ui.Dialog"
  global status 1
  methodref rts_display 1 0 module 0
  methodref rts_input 6 0 module 0
  methodref rts_construct 6 0 module 0
  methodref rts_displayArray 5 0 module 0
  methodref rts_dialog_waitOld 1 0 module 0
  methodref rts_dialog_destroy 1 0 module 0
  methodref rts_dialog_create 0 1 module 0
  function main
    local name 0
    local q 0
    local arr 3
    local dlg1 4
    local dlg2 4
    local dlg3 4
    local d 4
    local dlg4 4
    code
    start:
      .line 6
      pushLoc 3
      pushLoc 0
      genList 1
      pushInt 0
      pushCon 0
      genList 1
      genList 0
      genList 0
      call0 1
    w1:
      pushLoc 3
      call0 4
      jpe -1 e1
      goto w1
    e1:
      pushLoc 3
      call0 5
      pushCon 2
      pushGlb 0
      genList 2
      call0 0
      .line 7
      pushLoc 4
      pushLoc 1
      pushCon 0
      genList 1
      pushCon 0
      genList 1
      genList 0
      genList 0
      call0 2
    w2:
      pushLoc 4
      call0 4
      jpe -1 e2
      goto w2
    e2:
      pushLoc 4
      call0 5
      pushCon 3
      pushGlb 0
      genList 2
      call0 0
      .line 8
      pushLoc 5
      pushLoc 2
      pushCon 1
      genList 0
      genList 0
      call0 3
    w3:
      pushLoc 5
      call0 4
      jpe -1 e3
      goto w3
    e3:
      pushLoc 5
      call0 5
      pushCon 4
      pushGlb 0
      genList 2
      call0 0
    try1:
      .line 10
      pushLoc 6
      call1 6
      assF
      .line 11
      pushCon 7
      genList 1
      call0 0
      goto tried1
    caught1:
      .line 13
      pushCon 5
      pushGlb 0
      genList 2
      call0 0
    tried1:
    try2:
      .line 16
      pushLoc 7
      pushLoc 0
      genList 1
      pushInt 0
      pushCon 0
      genList 1
      genList 0
      genList 0
      call0 1
    w4:
      pushLoc 7
      call0 4
      jpe -1 e4
      goto w4
    e4:
      pushLoc 7
      call0 5
      .line 17
      pushCon 7
      genList 1
      call0 0
      goto tried2
    caught2:
      .line 19
      pushCon 6
      pushGlb 0
      genList 2
      call0 0
    tried2:
      .line 21
      pushCon 8
      genList 1
      call0 0
      ret
    end
    catch start 2 0 0
    catch try1 2 3 caught1
    catch caught1 2 0 0
    catch try2 2 3 caught2
    catch caught2 2 0 0
  end
end
