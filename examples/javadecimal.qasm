# javadecimal: a DECIMAL handed to Java and back. The DECIMAL travels as an
# object of the value class com.vexmoor.qbx.lang.QbxDecimal, which the
# installation carries in lib/qbx.jar (on the class path the Java bridge starts
# the virtual machine with), and comes back unchanged.
#   DEFINE d, back DECIMAL(10,2), list java.util.ArrayList
#   LET d = 1234.56
#   LET list = java.util.ArrayList.create()
#   CALL list.add(d)
#   LET back = list.get(0)
#   DISPLAY back, back * 2, list.size()
module javadecimal
  modref "<builtin>"
  modref "java/util/ArrayList"
  const decimal "1234.56"
  type decimal 10 2
  type object "java:java/util/ArrayList"
  methodref rts_display 1 0 module 0
  methodref "<init>" 0 1 module 1 sig "()V" static java
  methodref add 2 1 module 1 sig "(Ljava/lang/Object;)Z" java
  methodref get 2 1 module 1 sig "(I)Ljava/lang/Object;" java
  methodref size 1 1 module 1 sig "()I" java
  function main
    local d 0
    local back 0
    local list 1
    code
      .line 2
      pushLoc 0
      pushCon 0
      assF
      .line 3
      pushLoc 2
      call1 1
      assF
      .line 4
      pushLoc 2
      pushLoc 0
      call1 2
      pop
      .line 5
      pushLoc 1
      pushLoc 2
      pushInt 0
      call1 3
      assF
      .line 6
      pushLoc 1
      pushLoc 1
      pushInt 2
      oper Op2Mu
      pushLoc 2
      call1 4
      genList 3
      call0 0
      .line 7
      ret
    end
  end
end
