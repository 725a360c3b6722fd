# whenever: WHENEVER ANY ERROR GOTO failed
#           DISPLAY "dividing"  LET x = 1 / 0  DISPLAY "not reached"
#           failed: DISPLAY "caught error"
# A division by zero is an ANY ERROR: WHENEVER ERROR alone would let it pass.
module whenever
  modref "<builtin>"
  const string "dividing"
  const string "not reached"
  const string "caught error"
  type integer
  methodref rts_display 1 0 module 0
  function main
    local x 0
    code
      .line 2
      pushCon 0
      genList 1
      call0 0
    risky:
      .line 3
      pushLoc 0
      pushInt 1
      pushInt 0
      oper Op2Di
      assF
      .line 4
      pushCon 1
      genList 1
      call0 0
      ret
    failed:
      .line 6
      pushCon 2
      genList 1
      call0 0
      ret
    end
    catch risky 3 3 failed
  end
end
