# Calls of a function of INTEGER, DECIMAL(16,2), CHAR(10), VARCHAR(20) and
# INTEGER parameters, given values of those types (fitting, shorter, longer,
# multi-byte, NULL) and of others: the argument plan's copies and stackPop.
module mixcalls
  modref "<builtin>"
  const int 5
  const decimal "12.34"
  const string "AB-1234"
  const string "blue widget"
  const string "\xc3\xa9t\xc3\xa9"
  const decimal "1.235"
  const string "abcdefghijklmnopqrstuvwxyz"
  type integer
  type decimal 16 2
  type char 10
  type varchar 20
  type char 5
  type varchar 30
  type decimal 10 3
  type string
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
      pushLoc 1
      pushLoc 2
      pushLoc 3
      genList 3
      call0 1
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
    local short 4
    local long 5
    local rate 6
    local text 7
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
      pushCon 4
      popArg 5
      pushCon 6
      popArg 6
      pushCon 5
      popArg 7
      pushCon 6
      popArg 8
    top:
      pushLoc 0
      pushLoc 2
      pushLoc 3
      pushLoc 4
      pushLoc 1
      call1 0
      popArg 1
      pushLoc 0
      pushLoc 7
      pushLoc 5
      pushLoc 6
      pushLoc 1
      call1 0
      popArg 1
      pushLoc 1
      pushLoc 8
      pushLoc 8
      pushLoc 3
      pushNull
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
