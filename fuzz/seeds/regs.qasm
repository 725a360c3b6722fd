# Integer functions of every shape the register form runs: a SMALLINT truth
# value kept in a local, a BIGINT loop, a pushed local below a call's
# argument, literal and constant arguments, a call without arguments, and a
# call of a function that uses a built-in (run one instruction at a time).
module regs
  modref "<builtin>"
  const int 40
  const int 2000000000
  type integer
  type bigint
  type smallint
  methodref sum 1 1
  methodref big 2 1
  methodref zero 0 1
  methodref shown 1 1
  methodref rts_display 1 0 module 0
  function sum
    npar 1
    nret 1
    local n 0
    code
      popArg 0
      pushLoc 0
      pushInt 1
      oper Op2Lt
      jpz more
      pushInt 0
      retAll 1
    more:
      pushLoc 0
      pushLoc 0
      pushInt 1
      oper Op2Mi
      call1 0
      oper Op2Pl
      retAll 1
    end
  end
  function big
    npar 2
    nret 1
    local i 0
    local s 1
    local f 2
    code
      popArg 1
      popArg 0
    top:
      pushLoc 1
      pushCon 1
      oper Op2Pl
      popArg 1
      pushLoc 0
      pushInt 1
      oper Op2Mi
      popArg 0
      pushLoc 0
      pushInt 0
      oper Op2Gt
      popArg 2
      pushLoc 2
      jnz top
      pushLoc 1
      retAll 1
    end
  end
  function zero
    nret 1
    code
      pushInt 0
      retAll 1
    end
  end
  function shown
    npar 1
    nret 1
    local n 0
    code
      popArg 0
      pushLoc 0
      genList 1
      call0 4
      pushLoc 0
      retAll 1
    end
  end
  function main
    local k 0
    local r 1
    code
      pushCon 0
      call1 0
      call1 3
      popArg 0
      pushInt 5
      pushCon 1
      call1 1
      popArg 1
      call1 2
      pushLoc 0
      oper Op2Pl
      call1 3
      pop
      ret
    end
  end
end
