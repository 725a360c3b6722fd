# getkeys: reads keys on a text terminal and shows each one's code.
#   DISPLAY "Press keys, q ends" AT 1, 1
#   WHILE TRUE
#     LET k = qbx_getkey()
#     DISPLAY "key ", k AT 2, 1
#     IF k = 113 THEN EXIT WHILE END IF
#   END WHILE
module getkeys
  modref "<builtin>"
  const string "Press keys, q ends"
  const string "key "
  type integer
  methodref rts_displayAt 4 0 module 0
  methodref qbx_getkey 0 1 module 0
  function main
    local k 0
    code
      .line 2
      pushCon 0
      genList 1
      pushInt 1
      pushInt 1
      genList 0
      call0 0
    again:
      .line 4
      call1 1
      popArg 0
      .line 5
      pushCon 1
      pushLoc 0
      genList 2
      pushInt 2
      pushInt 1
      genList 0
      call0 0
      .line 6
      pushLoc 0
      pushInt 113
      oper Op2Eq
      jpz again
      ret
    end
  end
end
