# fecall: front calls answered by the scripted front end, then file transfer.
#   DEFINE r1, r2, r3 STRING   WHENEVER ERROR CONTINUE
#   CALL ui.Interface.frontCall("standard", "pair", ["ab", 7], [r1, r2, r3])
#   DISPLAY r1, "|", r2, "|", r3 IS NULL, "|", status
#   CALL ui.Interface.refresh()
#   CALL ui.Interface.frontCall("standard", "cancelled", [], [r1])
#   DISPLAY status, "|", r1
#   CALL ui.Interface.frontCall("mymod", "boom", [NULL], [])
#   DISPLAY status, "|", err_get(status)
#   CALL qbx_putfile(arg_val(1), arg_val(2))  DISPLAY "put ", status
#   CALL qbx_putfile(arg_val(3), arg_val(4))  DISPLAY "put ", status
#   CALL qbx_getfile(arg_val(5), arg_val(6))  DISPLAY "get ", status
#   CALL qbx_getfile(arg_val(7), arg_val(8))  DISPLAY "get ", status
#   CALL qbx_getfile(arg_val(9), arg_val(10))  DISPLAY "get ", status
module fecall
  modref "<builtin>"
  modref "ui.Interface"
  const string "standard"
  const string "pair"
  const string "ab"
  const string "|"
  const string "cancelled"
  const string "mymod"
  const string "boom"
  const string "put "
  const string "get "
  type integer
  type string
  global status 0
  methodref rts_display 1 0 module 0
  methodref arg_val 1 1 module 0
  methodref err_get 1 1 module 0
  methodref qbx_putfile 2 0 module 0
  methodref qbx_getfile 2 0 module 0
  methodref frontCall 4 0 module 1
  methodref refresh 0 0 module 1
  function main
    local r1 1
    local r2 1
    local r3 1
    code
    start:
      .line 2
      pushCon 0
      pushCon 1
      pushCon 2
      pushInt 7
      genList 2
      pushLoc 0
      pushLoc 1
      pushLoc 2
      genList 3
      call0 5
      .line 3
      pushLoc 0
      pushCon 3
      pushLoc 1
      pushCon 3
      pushLoc 2
      oper Op1IsNull
      pushCon 3
      pushGlb 0
      genList 7
      call0 0
      .line 4
      call0 6
      .line 5
      pushCon 0
      pushCon 4
      genList 0
      pushLoc 0
      genList 1
      call0 5
      .line 6
      pushGlb 0
      pushCon 3
      pushLoc 0
      genList 3
      call0 0
      .line 7
      pushCon 5
      pushCon 6
      pushNull
      genList 1
      genList 0
      call0 5
      .line 8
      pushGlb 0
      pushCon 3
      pushGlb 0
      call1 2
      genList 3
      call0 0
      .line 9
      pushInt 1
      call1 1
      pushInt 2
      call1 1
      call0 3
      pushCon 7
      pushGlb 0
      genList 2
      call0 0
      .line 10
      pushInt 3
      call1 1
      pushInt 4
      call1 1
      call0 3
      pushCon 7
      pushGlb 0
      genList 2
      call0 0
      .line 11
      pushInt 5
      call1 1
      pushInt 6
      call1 1
      call0 4
      pushCon 8
      pushGlb 0
      genList 2
      call0 0
      .line 12
      pushInt 7
      call1 1
      pushInt 8
      call1 1
      call0 4
      pushCon 8
      pushGlb 0
      genList 2
      call0 0
      .line 13
      pushInt 9
      call1 1
      pushInt 10
      call1 1
      call0 4
      pushCon 8
      pushGlb 0
      genList 2
      call0 0
      ret
    end
    catch start 2 0 0
  end
end
