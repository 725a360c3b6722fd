# The 10M-turn loop as the compiler writes it, with a line table, a module
# variable w and a function never() that no call reaches (debug.sh).
module loop_lines
  const int 10000000
  type integer
  type bigint
  modvar w 0
  function main
    local i 0
    local s 1
    code
      .line 1
      .line 2
      pushInt 0
      popArg 0
      pushInt 0
      popArg 1
    top:
      .line 4
      pushLoc 1
      pushLoc 0
      oper Op2Pl
      popArg 1
      .line 5
      pushLoc 0
      pushInt 1
      oper Op2Pl
      popArg 0
      .line 6
      pushLoc 0
      pushCon 0
      oper Op2Lt
      jnz top
      .line 7
      ret
    end
  end
  function never
    code
      .line 9
      .line 10
      pushMod 0
      pushInt 1
      assF
      .line 11
      ret
    end
  end
end
