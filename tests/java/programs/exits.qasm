# exits: DISPLAY "leaving", then EXIT PROGRAM 7
module exits
  modref "<builtin>"
  const string "leaving"
  methodref rts_display 1 0 module 0
  methodref rts_exitProgram 1 0 module 0
  function main
    code
      .line 2
      pushCon 0
      genList 1
      call0 0
      .line 3
      pushInt 7
      call0 1
      .line 4
      ret
    end
  end
end
