# A receiver of another class than the method's: a StringBuilder held by a
# java.lang.Object variable, used as the receiver of Integer.intValue, of a
# method of the program's own class and of its instance field (read and
# written). Each is the bridge's Java error naming both classes, never a
# call; the program goes on (WHENEVER ANY ERROR CONTINUE). A NULL receiver
# is -8083 and the NULL of the result type. The length of an object that is
# no array (base.Array.getLength) is the same Java error and 0.
module receiver
  modref "<builtin>"
  modref "java/lang/StringBuilder"
  modref "java/lang/Integer"
  modref "qbxtest/Hostile"
  modref "base.Array"
  const string "sb"
  const string "next"
  type integer
  type object "java:java/lang/Object"
  global status 0
  methodref rts_display 1 0 module 0
  methodref "<init>" 1 1 module 1 sig "(Ljava/lang/String;)V" static java
  methodref intValue 1 1 module 2 sig "()I" java
  methodref getCount 1 1 module 3 sig "()I" java
  methodref err_get 1 1 module 0
  methodref "<init>" 0 1 module 3 sig "()V" static java
  methodref getLength 1 1 module 4
  javafieldref 3 count I
  function main
    local o 1
    local i 0
    local h 1
    local none 1
    code
      pushLoc 0
      pushCon 0
      call1 1
      assF
      # LET i = o.intValue()
      pushLoc 1
      pushLoc 0
      call1 2
      assF
      pushGlb 0
      pushLoc 1
      pushGlb 0
      call1 4
      genList 3
      call0 0
      # LET i = o.getCount()
      pushLoc 1
      pushLoc 0
      call1 3
      assF
      pushGlb 0
      pushLoc 1
      pushGlb 0
      call1 4
      genList 3
      call0 0
      # LET i = o.count
      pushGlb 0
      pushInt 0
      assF
      pushLoc 1
      pushLoc 0
      getfield 0
      assF
      pushGlb 0
      pushLoc 1
      genList 2
      call0 0
      # LET o.count = 5
      pushGlb 0
      pushInt 0
      assF
      pushLoc 0
      pushInt 5
      setfield 0
      pushGlb 0
      pushGlb 0
      call1 4
      genList 2
      call0 0
      # The right class still works: a Hostile's count.
      pushGlb 0
      pushInt 0
      assF
      pushLoc 2
      call1 5
      assF
      pushLoc 2
      pushInt 5
      setfield 0
      pushLoc 1
      pushLoc 2
      call1 3
      assF
      pushGlb 0
      pushLoc 1
      genList 2
      call0 0
      # LET i = o.getLength()
      pushLoc 1
      pushLoc 0
      call1 6
      assF
      pushGlb 0
      pushLoc 1
      pushGlb 0
      call1 4
      genList 3
      call0 0
      # LET i = none.getCount()
      pushLoc 1
      pushLoc 3
      call1 3
      assF
      pushGlb 0
      pushLoc 1
      genList 2
      call0 0
      ret
    end
    catch 0 3 0 0
  end
end
