# sbprog: base.StringBuffer, base.StringTokenizer and base.TypeInfo in a program.
#   DEFINE b base.StringBuffer, t base.StringTokenizer, n om.DomNode,
#          r RECORD a INTEGER, b CHAR(3) END RECORD
#   LET b = base.StringBuffer.create()
#   CALL b.append("abc")  CALL b.insertAt(1, "x")  CALL b.replaceAt(2, 1, "YZ")  CALL b.replace("Z", "zz", 0)
#   DISPLAY b.toString(), "|", b.getLength(), "|", b.getIndexOf("zz", 1), "|", b.subString(2, 4)
#   LET t = base.StringTokenizer.createExt("a\,b,,c", ",", "\", 1)
#   DISPLAY t.countTokens()
#   WHILE t.hasMoreTokens()  DISPLAY "[", t.nextToken(), "]"  END WHILE
#   LET r.a = 5
#   CALL base.TypeInfo.describe(r)
#   LET n = base.TypeInfo.create(r)  DISPLAY n IS NULL
module sbprog
  modref "<builtin>"
  modref "base.StringBuffer"
  modref "base.StringTokenizer"
  modref "base.TypeInfo"
  const string "|"
  const string "abc"
  const string "x"
  const string "YZ"
  const string "Z"
  const string "zz"
  const string "a\\,b,,c"
  const string ","
  const string "\\"
  const string "["
  const string "]"
  type integer
  type char 3
  type record 0 a 1 b
  type object "base.StringBuffer"
  type object "base.StringTokenizer"
  type object "om.DomNode"
  methodref rts_display 1 0 module 0
  methodref create 0 1 module 1
  methodref append 2 0 module 1
  methodref insertAt 3 0 module 1
  methodref replaceAt 4 0 module 1
  methodref replace 4 0 module 1
  methodref toString 1 1 module 1
  methodref getLength 1 1 module 1
  methodref getIndexOf 3 1 module 1
  methodref subString 3 1 module 1
  methodref createExt 4 1 module 2
  methodref countTokens 1 1 module 2
  methodref hasMoreTokens 1 1 module 2
  methodref nextToken 1 1 module 2
  methodref describe 1 0 module 3
  methodref create 1 1 module 3
  function main
    local b 3
    local t 4
    local n 5
    local r 2
    code
      .line 4
      pushLoc 0
      call1 1
      assF
      .line 5
      pushLoc 0
      pushCon 1
      call0 2
      pushLoc 0
      pushInt 1
      pushCon 2
      call0 3
      pushLoc 0
      pushInt 2
      pushInt 1
      pushCon 3
      call0 4
      pushLoc 0
      pushCon 4
      pushCon 5
      pushInt 0
      call0 5
      .line 6
      pushLoc 0
      call1 6
      pushCon 0
      pushLoc 0
      call1 7
      pushCon 0
      pushLoc 0
      pushCon 5
      pushInt 1
      call1 8
      pushCon 0
      pushLoc 0
      pushInt 2
      pushInt 4
      call1 9
      genList 7
      call0 0
      .line 7
      pushLoc 1
      pushCon 6
      pushCon 7
      pushCon 8
      pushInt 1
      call1 10
      assF
      .line 8
      pushLoc 1
      call1 11
      genList 1
      call0 0
    tokens:
      .line 9
      pushLoc 1
      call1 12
      jpz done
      pushCon 9
      pushLoc 1
      call1 13
      pushCon 10
      genList 3
      call0 0
      goto tokens
    done:
      .line 10
      pushLoc 3
      member 0
      pushInt 5
      assF
      .line 11
      pushLoc 3
      call0 14
      .line 12
      pushLoc 2
      pushLoc 3
      call1 15
      assF
      pushLoc 2
      oper Op1IsNull
      genList 1
      call0 0
      ret
    end
  end
end
