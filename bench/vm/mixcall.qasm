# 1M calls of a function of five arguments of mixed types, INTEGER,
# DECIMAL(16,2), CHAR(10), VARCHAR(20) and INTEGER, returning one INTEGER
# (s = mix(i, price, code, name, s) gives i - s, which stays small): the
# argument path of calls whose arguments are not all integers. The result is
# displayed after the loop.
module mixcall
  modref "<builtin>"
  const int 1000000
  const decimal "12.34"
  const string "AB-1234"
  const string "blue widget"
  type integer
  type decimal 16 2
  type char 10
  type varchar 20
  methodref mix 5 1
  methodref rts_display 1 0 module 0
  function mix
    npar 5
    nret 1
    local a 0
    local d 1
    local c 2
    local v 3
    local b 0
    code
      popArg 4
      popArg 3
      popArg 2
      popArg 1
      popArg 0
      pushLoc 0
      pushLoc 4
      oper Op2Mi
      retAll 1
    end
  end
  function main
    local i 0
    local s 0
    local price 1
    local code 2
    local name 3
    code
      pushInt 0
      popArg 0
      pushInt 0
      popArg 1
      pushCon 1
      popArg 2
      pushCon 2
      popArg 3
      pushCon 3
      popArg 4
    top:
      pushLoc 0
      pushLoc 2
      pushLoc 3
      pushLoc 4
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
      pushLoc 1
      genList 1
      call0 1
      ret
    end
  end
end
