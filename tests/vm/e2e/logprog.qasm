# logprog PATH: under WHENEVER ANY ERROR CONTINUE
#   IF PATH <> "-" THEN CALL startlog(PATH) END IF
#   CALL errorlog("a line")   DISPLAY "after ", STATUS
module logprog
  modref "<builtin>"
  const string "-"
  const string "a line"
  const string "after "
  type integer
  type string
  global status 0
  methodref rts_display 1 0 module 0
  methodref arg_val 1 1 module 0
  methodref startlog 1 0 module 0
  methodref errorlog 1 0 module 0
  function main
    local path 1
    code
    start:
      pushLoc 0
      pushInt 1
      call1 1
      assF
      pushLoc 0
      pushCon 0
      oper Op2Eq
      jnz nolog
      pushLoc 0
      call0 2
    nolog:
      pushCon 1
      call0 3
      pushCon 2
      pushGlb 0
      genList 2
      call0 0
      ret
    end
    catch start 3 0 0
  end
end
