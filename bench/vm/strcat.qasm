# 1M turns of appending one character to a STRING with ||, measuring it with
# length() and starting again at 100 characters: concatenation and length.
module strcat
  modref "<builtin>"
  const int 1000000
  const string "x"
  const null
  type integer
  type string
  methodref rts_Concat 2 1 module 0
  methodref length 1 1 module 0
  function main
    local i 0
    local s 1
    code
      pushInt 0
      popArg 0
      pushCon 2
      popArg 1
    top:
      pushLoc 1
      pushCon 1
      call1 0
      popArg 1
      pushLoc 1
      call1 1
      pushInt 100
      oper Op2Lt
      jnz next
      pushCon 2
      popArg 1
    next:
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
