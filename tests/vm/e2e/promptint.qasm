# promptint: PROMPT FOR an INTEGER, for the scripted front end.
#   DEFINE n INTEGER
#   PROMPT "n? " FOR n
#   DISPLAY "n ", n, " status ", status, " int_flag ", int_flag
module promptint
  modref "<builtin>"
  const string "n? "
  const string "n "
  const string " status "
  const string " int_flag "
  type integer
  global status 0
  global int_flag 0
  methodref rts_display 1 0 module 0
  methodref rts_prompt 6 0 module 0
  function main
    local n 0
    code
      .line 2
      pushCon 0
      genList 1
      genList 0
      pushInt 0
      pushLoc 0
      genList 0
      genList 0
      call0 1
      .line 3
      pushCon 1
      pushLoc 0
      pushCon 2
      pushGlb 0
      pushCon 3
      pushGlb 1
      genList 6
      call0 0
      ret
    end
  end
end
