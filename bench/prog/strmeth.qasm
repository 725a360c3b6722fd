# 200,000 turns of string methods on a 37-character ASCII text:
#   LET s = "  the quick brown fox jumps over it  "
#   FOR i = 1 TO 200000
#     LET t = s.trim()
#     LET u = t.toUpperCase()
#     LET n = n + u.getLength() + t.getLength()
#     LET u = u.subString(5, 9)
#     LET n = n + t.getIndexOf("fox", 1)
#   END FOR
#   DISPLAY n, " ", u
module strmeth
  modref "<builtin>"
  modref "base.String"
  const string "  the quick brown fox jumps over it  "
  const string "fox"
  const int 200000
  const string " "
  type integer
  type string
  methodref rts_display 1 0 module 0
  methodref trim 1 1 module 1
  methodref toUpperCase 1 1 module 1
  methodref getLength 1 1 module 1
  methodref subString 3 1 module 1
  methodref getIndexOf 3 1 module 1
  function main
    local s 1
    local t 1
    local u 1
    local i 0
    local n 0
    code
      pushCon 0
      popArg 0
      pushInt 0
      popArg 4
      pushInt 1
      popArg 3
    top:
      pushLoc 0
      call1 1
      popArg 1
      pushLoc 1
      call1 2
      popArg 2
      pushLoc 4
      pushLoc 2
      call1 3
      oper Op2Pl
      pushLoc 1
      call1 3
      oper Op2Pl
      popArg 4
      pushLoc 2
      pushInt 5
      pushInt 9
      call1 4
      popArg 2
      pushLoc 4
      pushLoc 1
      pushCon 1
      pushInt 1
      call1 5
      oper Op2Pl
      popArg 4
      pushLoc 3
      pushInt 1
      oper Op2Pl
      popArg 3
      pushLoc 3
      pushCon 2
      oper Op2Le
      jnz top
      pushLoc 4
      pushCon 3
      pushLoc 2
      genList 3
      call0 0
      ret
    end
  end
end
