# stringbuilder: DEFINE sb java.lang.StringBuilder
#                LET sb = java.lang.StringBuilder.create()
#                CALL sb.append("hello") CALL sb.append(", world")
#                DISPLAY sb.toString(), sb.length()
module stringbuilder
  modref "<builtin>"
  modref "java/lang/StringBuilder"
  const string "hello"
  const string ", world"
  type object "java:java/lang/StringBuilder"
  methodref rts_display 1 0 module 0
  methodref "<init>" 0 1 module 1 sig "()V" static java
  methodref append 2 1 module 1 sig "(Ljava/lang/String;)Ljava/lang/StringBuilder;" java
  methodref toString 1 1 module 1 sig "()Ljava/lang/String;" java
  methodref length 1 1 module 1 sig "()I" java
  function main
    local sb 0
    code
      .line 2
      pushLoc 0
      call1 1
      assF
      .line 3
      pushLoc 0
      pushCon 0
      call1 2
      pop
      pushLoc 0
      pushCon 1
      call1 2
      pop
      .line 4
      pushLoc 0
      call1 3
      pushLoc 0
      call1 4
      genList 2
      call0 0
      .line 5
      ret
    end
  end
end
