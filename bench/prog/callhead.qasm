# callout with a DISPLAY before the loop too: the loop is reached only
# after code the register form does not run, so it is entered at its head.
#   FUNCTION f(a, b, c, d) RETURN a - b + c - d
#   DISPLAY 1000000
#   FOR i = 1 TO 1000000  LET s = f(i, s, 3, 2)  END FOR
#   DISPLAY s
module callhead
  modref "<builtin>"
  const int 1000000
  type integer
  methodref rts_display 1 0 module 0
  methodref f 4 1
  function f
    npar 4
    nret 1
    local a 0
    local b 0
    local c 0
    local d 0
    code
      popArg 3
      popArg 2
      popArg 1
      popArg 0
      pushLoc 0
      pushLoc 1
      oper Op2Mi
      pushLoc 2
      oper Op2Pl
      pushLoc 3
      oper Op2Mi
      retAll 1
    end
  end
  function main
    local i 0
    local s 0
    code
      pushCon 0
      genList 1
      call0 0
      pushInt 0
      popArg 1
      pushInt 1
      popArg 0
    top:
      pushLoc 0
      pushLoc 1
      pushInt 3
      pushInt 2
      call1 1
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
