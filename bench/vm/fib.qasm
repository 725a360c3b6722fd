# fib(27), recursive: the call path of the interpreter.
module fib
  type integer
  methodref fib 1 1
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
  function main
    code
      pushInt 27
      call1 0
      pop
      ret
    end
  end
end
