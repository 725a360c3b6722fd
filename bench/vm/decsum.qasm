# 3M additions of 1.25 into a DECIMAL(16,2) sum: decimal arithmetic into a variable.
module decsum
  const int 3000000
  const decimal "1.25"
  type integer
  type decimal 16 2
  function main
    local i 0
    local s 1
    code
      pushInt 0
      popArg 0
      pushInt 0
      popArg 1
    top:
      pushLoc 1
      pushCon 1
      oper Op2Pl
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
