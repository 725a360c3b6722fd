# 1M additions of a DECIMAL(16,2) variable into a DECIMAL(16,2) sum:
#   LET x = 1.25
#   FOR i = 1 TO 1000000  LET d = d + x  END FOR
#   DISPLAY d
module decvar
  modref "<builtin>"
  const int 1000000
  const decimal "1.25"
  type integer
  type decimal 16 2
  methodref rts_display 1 0 module 0
  function main
    local i 0
    local d 1
    local x 1
    code
      pushInt 0
      popArg 1
      pushCon 1
      popArg 2
      pushInt 1
      popArg 0
    top:
      pushLoc 1
      pushLoc 2
      oper Op2Pl
      popArg 1
      pushLoc 0
      pushInt 1
      oper Op2Pl
      popArg 0
      pushLoc 0
      pushCon 0
      oper Op2Le
      jnz top
      pushLoc 1
      genList 1
      call0 0
      ret
    end
  end
end
