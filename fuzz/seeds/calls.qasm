# Calls whose arguments are locals, literals, constants or a sum or
# difference of two: recursion and a loop of calls with INTEGER and BIGINT
# parameters.
module calls
  const int 300
  type integer
  type bigint
  methodref fib 1 1
  methodref add3 3 1
  methodref main 0 0
  function fib
    npar 1
    nret 1
    local n 0
    code
      popArg 0
      pushLoc 0
      pushInt 2
      oper Op2Lt
      jpz rec
      pushLoc 0
      retAll 1
    rec:
      pushLoc 0
      pushInt 1
      oper Op2Mi
      call1 0
      pushLoc 0
      pushInt 2
      oper Op2Mi
      call1 0
      oper Op2Pl
      retAll 1
    end
  end
  function add3
    npar 3
    nret 1
    local a 0
    local b 1
    local c 0
    code
      popArg 2
      popArg 1
      popArg 0
      pushLoc 0
      pushLoc 1
      oper Op2Pl
      pushLoc 2
      oper Op2Mi
      retAll 1
    end
  end
  function main
    local i 0
    local s 0
    local w 1
    code
      pushInt 0
      popArg 0
      pushInt 0
      popArg 1
      pushInt 5
      popArg 2
    top:
      pushLoc 0
      pushLoc 2
      pushInt 1
      oper Op2Pl
      pushLoc 1
      call1 1
      popArg 1
      pushLoc 0
      pushInt 1
      oper Op2Pl
      popArg 0
      pushLoc 0
      pushCon 0
      oper Op2Lt
      jnz top
      pushInt 12
      call1 0
      pop
      ret
    end
  end
end
