# Stores into Java array elements convert as an assignment to a variable of
# the element's type does, with its error (WHENEVER ANY ERROR CONTINUE), and
# the element takes what the failed conversion leaves, as the TINYINT
# variable t does; a NULL array is -8083; a store outside the bounds stops
# the program with -8306 and Java's text.
#   LET b = byte[3]; LET b[2] = 5; LET b[2] = 300; LET b[1] = 1e10; LET b[3] = "7"
#   LET t = 5; LET t = 300
#   LET i = int[1]; LET i[1] = "3000000000"   LET s = short[1]; LET s[1] = 70000
#   LET c = char[1]; LET c[1] = "é"; LET c[1] = "😀" (two UTF-16 units: -1260, 0)
#   LET n[1] = 5; DISPLAY n[1] (n NULL)
#   LET z = boolean[2]; LET z[1] = "abc" (-8115: the NULL it leaves is false)
#   LET b[4] = 1
module arrays
  modref "<builtin>"
  modref "qbxtest/Hostile"
  modref "[B"
  modref "[I"
  modref "[S"
  modref "[C"
  modref "[Z"
  const string " status "
  const decimal "1e10"
  const string "7"
  const string "3000000000"
  const string "\xc3\xa9"
  const string "b"
  const string "t"
  const string "i"
  const string "s"
  const string "c"
  const string "n"
  const string "\xf0\x9f\x98\x80"
  const string "z"
  const string "abc"
  type integer
  type tinyint
  type javaarray 1
  type smallint
  type javaarray 3
  type javaarray 0
  type char 1
  type javaarray 6
  type string
  type boolean
  type javaarray 9
  global status 0
  methodref rts_display 1 0 module 0
  methodref show 1 1 module 1 sig "([B)Ljava/lang/String;" static java
  methodref "<init>" 1 1 module 2 sig "(I)V" static java
  methodref "<init>" 1 1 module 3 sig "(I)V" static java
  methodref "<init>" 1 1 module 4 sig "(I)V" static java
  methodref "<init>" 1 1 module 5 sig "(I)V" static java
  methodref report 2 0
  methodref codes 1 1 module 1 sig "([C)Ljava/lang/String;" static java
  methodref "<init>" 1 1 module 6 sig "(I)V" static java
  methodref flags 1 1 module 1 sig "([Z)Ljava/lang/String;" static java
  function main
    local b 2
    local t 1
    local i 5
    local s 4
    local c 7
    local n 2
    local z 10
    code
      pushLoc 0
      pushInt 3
      call1 2
      assF
      pushLoc 0
      pushInt 2
      pushInt 5
      oper OpAload
      pushLoc 0
      pushInt 2
      pushInt 300
      oper OpAload
      pushCon 5
      pushLoc 0
      call1 1
      call0 6
      pushLoc 0
      pushInt 1
      pushCon 1
      oper OpAload
      pushCon 5
      pushLoc 0
      call1 1
      call0 6
      pushLoc 0
      pushInt 3
      pushCon 2
      oper OpAload
      pushCon 5
      pushLoc 0
      call1 1
      call0 6
      pushLoc 1
      pushInt 5
      assF
      pushLoc 1
      pushInt 300
      assF
      pushCon 6
      pushLoc 1
      call0 6
      pushLoc 2
      pushInt 1
      call1 3
      assF
      pushLoc 2
      pushInt 1
      pushCon 3
      oper OpAload
      pushCon 7
      pushLoc 2
      pushInt 1
      arrSub
      call0 6
      pushLoc 3
      pushInt 1
      call1 4
      assF
      pushLoc 3
      pushInt 1
      pushInt 30000
      pushInt 30000
      oper Op2Pl
      oper OpAload
      pushCon 8
      pushLoc 3
      pushInt 1
      arrSub
      call0 6
      pushLoc 4
      pushInt 1
      call1 5
      assF
      pushLoc 4
      pushInt 1
      pushCon 4
      oper OpAload
      pushCon 9
      pushLoc 4
      pushInt 1
      arrSub
      call0 6
      pushLoc 4
      pushInt 1
      pushCon 11
      oper OpAload
      pushCon 9
      pushLoc 4
      call1 7
      call0 6
      pushLoc 5
      pushInt 1
      pushInt 5
      oper OpAload
      pushCon 10
      pushLoc 5
      pushInt 1
      arrSub
      call0 6
      pushLoc 6
      pushInt 2
      call1 8
      assF
      pushLoc 6
      pushInt 1
      pushCon 13
      oper OpAload
      pushCon 12
      pushLoc 6
      call1 9
      call0 6
      pushLoc 0
      pushInt 4
      pushInt 1
      oper OpAload
      pushCon 5
      pushLoc 0
      call1 1
      call0 6
      ret
    end
    catch 0 3 0 0
  end
  # DISPLAY the name, the value and STATUS; then STATUS goes back to 0.
  function report
    npar 2
    local name 8
    local value 8
    code
      popArg 1
      popArg 0
      pushLoc 0
      pushLoc 1
      pushCon 0
      pushGlb 0
      genList 4
      call0 0
      pushGlb 0
      pushInt 0
      assF
      ret
    end
  end
end
