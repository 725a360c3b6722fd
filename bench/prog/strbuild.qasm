# 1M turns of building a text: a concatenation of two VARCHAR(40), assigned to
# a CHAR(30), whose length is added up:
#   LET a = "alpha beta gamma"   LET b = " delta epsilon"
#   FOR i = 1 TO 1000000
#     LET s = a || b
#     LET c = s
#     LET n = n + length(c)
#   END FOR
#   DISPLAY n, " ", c
module strbuild
  modref "<builtin>"
  const string "alpha beta gamma"
  const string " delta epsilon"
  const int 1000000
  const string " "
  type integer
  type varchar 40
  type string
  type char 30
  methodref rts_display 1 0 module 0
  methodref rts_Concat 2 1 module 0
  methodref length 1 1 module 0
  function main
    local a 1
    local b 1
    local s 2
    local c 3
    local i 0
    local n 0
    code
      pushCon 0
      popArg 0
      pushCon 1
      popArg 1
      pushInt 0
      popArg 5
      pushInt 1
      popArg 4
    top:
      pushLoc 0
      pushLoc 1
      call1 1
      popArg 2
      pushLoc 2
      popArg 3
      pushLoc 5
      pushLoc 3
      call1 2
      oper Op2Pl
      popArg 5
      pushLoc 4
      pushInt 1
      oper Op2Pl
      popArg 4
      pushLoc 4
      pushCon 2
      oper Op2Le
      jnz top
      pushLoc 5
      pushCon 3
      pushLoc 3
      genList 3
      call0 0
      ret
    end
  end
end
