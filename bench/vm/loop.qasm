# 10M turns of an integer loop with one addition per turn: the dispatch path.
# The sum (about 5e13) needs BIGINT, as Lua's and Python's integers hold it.
module loop
  const int 10000000
  type integer
  type bigint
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
      pushLoc 0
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
