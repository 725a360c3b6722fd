# fib(27) as the compiler writes it, with a line table, a module variable w and a
# function never() that no call reaches: the debugger's benchmark (debug.sh).
module fib_lines
  type integer
  modvar w 0
  methodref fib 1 1
  function fib
    npar 1
    nret 1
    local n 0
    code
      .line 1
      popArg 0
      .line 2
      pushLoc 0
      pushInt 2
      oper Op2Lt
      jpz rec
      .line 3
      pushLoc 0
      retAll 1
    rec:
      .line 5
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
  function main
    code
      .line 8
      .line 9
      pushInt 27
      call1 0
      pop
      .line 10
      ret
    end
  end
  function never
    code
      .line 12
      .line 13
      pushMod 0
      pushInt 1
      assF
      .line 14
      ret
    end
  end
end
