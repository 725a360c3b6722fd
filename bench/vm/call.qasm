# 3M calls of a function of three INTEGER arguments returning one INTEGER
# (s = add3(i, 1, s), which stays small): the argument and result path of calls.
module call
  const int 3000000
  type integer
  methodref add3 3 1
  function add3
    npar 3
    nret 1
    local a 0
    local b 0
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
    code
      pushInt 0
      popArg 0
      pushInt 0
      popArg 1
    top:
      pushLoc 0
      pushInt 1
      pushLoc 1
      call1 0
      popArg 1
      pushLoc 0
      pushInt 1
      oper Op2Pl
      popArg 0
      pushLoc 0
      pushCon 0
      oper Op2Lt
      jnz top
      ret
    end
  end
end
