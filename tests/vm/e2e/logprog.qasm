# logprog PATH: under WHENEVER ANY ERROR CONTINUE
#   IF PATH <> "-" THEN CALL startlog(PATH) END IF
#   CALL errorlog("a line")   DISPLAY "after ", STATUS   CALL errorlog("a line")
#   IF NEXT (the second argument) IS NOT NULL THEN
#     CALL startlog(NEXT)   CALL errorlog("a second line")
#   END IF
module logprog
  modref "<builtin>"
  const string "-"
  const string "a line"
  const string "after "
  const string "a second line"
  type integer
  type string
  global status 0
  methodref rts_display 1 0 module 0
  methodref arg_val 1 1 module 0
  methodref startlog 1 0 module 0
  methodref errorlog 1 0 module 0
  function main
    local path 1
    local next 1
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
      pushCon 1
      call0 3
      pushLoc 1
      pushInt 2
      call1 1
      assF
      pushLoc 1
      oper Op1IsNull
      jnz done
      pushLoc 1
      call0 2
      pushCon 3
      call0 3
    done:
      ret
    end
    catch start 3 0 0
  end
end
